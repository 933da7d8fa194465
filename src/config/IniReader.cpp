/*
 * Parses an INI file into a map of sections and answers lookups from that map alone. ReadConfig
 * empties the map and passes each line to AnalyseLine, which remembers the current section between
 * lines through the reference it is given. String and number lookups all go through ReadCommon, so
 * before a successful ReadConfig they give the caller's default.
 */
#include "config/IniReader.h"

#include <fstream>

namespace Rook_U50 {
namespace {

constexpr char kCommentChar = '#';
// The carriage return is here so that keys and values from files with CRLF line ends do not keep a
// trailing one.
constexpr char kWhitespace[] = " \t\r\n";

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

}  // namespace

bool CIniReader::ReadConfig(const std::string& path) {
    // Cleared before the file is opened, so a failed reload leaves no settings rather than the old
    // ones.
    m_configMap.clear();
    std::ifstream file(path);
    if (!file.is_open()) {
        return false;
    }
    std::string currentSection;
    std::string line;
    while (std::getline(file, line)) {
        AnalyseLine(std::move(line), currentSection);
    }
    if (file.bad()) {  // e.g. the path names a directory
        m_configMap.clear();
        return false;
    }
    return true;
}

void CIniReader::AnalyseLine(std::string line, std::string& currentSection) {
    // The comment is cut first, so brackets and '=' behind a '#' have no effect: "port = 5 # [x]"
    // stays a key line with the value "5". Quotes do not protect a '#'.
    const std::size_t comment = line.find(kCommentChar);
    if (comment != std::string::npos) {
        line.erase(comment);
    }
    if (line.empty()) {
        return;
    }
    const std::size_t open = line.find('[');
    // The search for ']' starts after the '[', so "a] = [b" is no header but a key line with key
    // "a]" and value "[b".
    const std::size_t close = open == std::string::npos ? open : line.find(']', open + 1);
    if (close != std::string::npos) {
        currentSection = line.substr(open + 1, close - open - 1);
        // Lists a section that has no keys in Sections() too, and leaves the entries alone when
        // the name is already there.
        m_configMap.try_emplace(currentSection);
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return;
    }
    std::string key = Trim(line.substr(0, equals));
    if (key.empty()) {
        return;
    }
    m_configMap[currentSection][std::move(key)] = Trim(line.substr(equals + 1));
}

bool CIniReader::ReadCommon(const char* section, const char* item, std::string& value) const {
    // Null must stop here: the lookups below would build a std::string from it, which is
    // undefined.
    if (section == nullptr || item == nullptr) {
        return false;
    }
    const auto sectionIt = m_configMap.find(section);
    if (sectionIt == m_configMap.end()) {
        return false;
    }
    const auto itemIt = sectionIt->second.find(item);
    if (itemIt == sectionIt->second.end()) {
        return false;
    }
    value = itemIt->second;
    return true;
}

std::string CIniReader::ReadString(const char* section, const char* item,
                                   const std::string& defaultValue) const {
    std::string value;
    return ReadCommon(section, item, value) ? value : defaultValue;
}

std::string CIniReader::ReadString(const std::string& section, const std::string& item,
                                   const std::string& defaultValue) const {
    return ReadString(section.c_str(), item.c_str(), defaultValue);
}

int32_t CIniReader::ReadInt32(const char* section, const char* item, int32_t defaultValue) const {
    return ReadNumber(section, item, defaultValue).value;
}

CIniReader::SNumber CIniReader::ReadNumber(const char* section, const char* item,
                                           int32_t defaultValue) const {
    SNumber number;
    number.given = ReadCommon(section, item, number.text);
    if (!number.given) {
        number.value = defaultValue;
        return number;
    }
    // A stored text that is no number does not fall back to the default: "abc" gives 0 and "12ms"
    // gives 12, and Whole() is false for both.
    number.scan = ScanDecimalInt32(number.text);
    number.value = number.scan.value;
    return number;
}

int32_t CIniReader::ReadInt32(const std::string& section, const std::string& item,
                              int32_t defaultValue) const {
    return ReadInt32(section.c_str(), item.c_str(), defaultValue);
}

}  // namespace Rook_U50
