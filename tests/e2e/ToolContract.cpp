#include "ToolContract.h"

#include <regex>

#include "GeneratedDays.h"

namespace rook::e2e {

ScratchDir* ToolContract::day_ = nullptr;
std::vector<std::string>* ToolContract::configs_ = nullptr;

void ToolContract::SetUpTestSuite() {
    day_ = new ScratchDir;
    configs_ = new std::vector<std::string>(GenerateDay(
        day_->Path(),
        {"--datagrams", "200", "--channel", "0:all:recv", "--channel", "1:IF,IO:norecv"}));
}

void ToolContract::TearDownTestSuite() {
    delete configs_;
    delete day_;
}

std::string WithKey(const std::string& config, const std::string& key, const std::string& value) {
    return std::regex_replace(config, std::regex("(^|\\n)" + key + "=[^\\n]*"),
                              "$1" + key + "=" + value);
}

size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace rook::e2e
