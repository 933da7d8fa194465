#include "CommandLine.h"

#include "BuildCommit.h"

namespace rook::tools {

std::string VersionText(const std::string& tool) {
    return tool + " " ROOK_PACKAGE_VERSION " (commit " ROOK_BUILD_COMMIT ")";
}

void AddVersionFlag(CLI::App& app, const std::string& tool) {
    app.set_version_flag("--version", VersionText(tool),
                         "print the version and the build's commit");
}

int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     std::initializer_list<const CLI::Option*> required) {
    app.allow_extras();
    try {
        app.parse(argc, argv);
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) throw CLI::ExtrasError(extras);
        for (const CLI::Option* option : required) {
            if (option->count() == 0) throw CLI::RequiredError(option->get_name());
        }
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kBadArguments;
    }
    return -1;
}

}  // namespace rook::tools
