// Reads an INI file of "[section]" headers and "key = value" lines into memory
// once, then answers lookups with a caller-given default.
//
// Line rules: '#' starts a comment anywhere on a line (';' is ordinary text).
// A line holding a '[' and a later ']' is a section header named by the text
// between them, untrimmed, whatever else it holds. Otherwise a line with an
// '=' is a key line: key and value are the trimmed texts around the first
// '=', and a line with an empty key is skipped. Every other line is skipped.
// Keys before the first header belong to the section with the empty name. A
// key given again takes the later value; a section header given again adds to
// the entries of the earlier block. Names are case-sensitive.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "config/DecimalScan.h"

namespace Rook_U50 {

class CIniReader {
  public:
    using SectionMap = std::map<std::string, std::string>;
    using ConfigMap = std::map<std::string, SectionMap>;

    // False when the file cannot be opened or read (nothing is then stored).
    bool ReadConfig(const std::string& path);

    // The stored value, or the default when the section or the key is missing.
    std::string ReadString(const char* section, const char* item,
                           const std::string& defaultValue) const;
    std::string ReadString(const std::string& section, const std::string& item,
                           const std::string& defaultValue) const;

    // The stored value read as atoi would (an empty value gives 0; saturates at
    // the int32 limits), or the default when the section or the key is missing.
    int32_t ReadInt32(const char* section, const char* item, int32_t defaultValue) const;
    int32_t ReadInt32(const std::string& section, const std::string& item,
                      int32_t defaultValue) const;

    // A numeric setting as ReadInt32 reads it, with its text, for callers that
    // say when the text is not a plain number.
    struct SNumber {
        bool given = false;  // the key exists
        std::string text;    // the stored value; empty when not given
        SDecimalScan scan;   // of `text`
        int32_t value = 0;   // ReadInt32's result

        // Not given, or given as a plain number within the int32 range.
        bool Whole() const { return !given || scan.WholeTo(text); }
    };
    SNumber ReadNumber(const char* section, const char* item, int32_t defaultValue) const;

    // True and the value copied out when both exist; false when either is
    // missing or either name is null.
    bool ReadCommon(const char* section, const char* item, std::string& value) const;

    // Everything read, for callers that check for unknown sections or keys.
    const ConfigMap& Sections() const noexcept { return m_configMap; }

  private:
    void AnalyseLine(std::string line, std::string& currentSection);

    ConfigMap m_configMap;
};

}  // namespace Rook_U50
