#include "mail/edit_file.h"

#include <cerrno>
#include <cstring>

#include "replies/external_command.h"
#include "replies/record_file.h"
#include "store/error_report.h"
#include "store/file_rewrite.h"
#include "store/user_profile.h"
#include "ui/charmap.h"

namespace {

// Copies from into to, each byte from 0x80 up through the map. The target is replaced only
// once the copy is complete.
bool translateFile(const std::string& from, const std::string& to, const CharMap& map) {
    FileHandle in(std::fopen(from.c_str(), "rb"));
    if (!in) {
        reportError("Cannot read file %s", from.c_str());
        return false;
    }
    ReplacementFile out(to);
    if (!out.file()) {
        reportError("Cannot write file %s", to.c_str());
        return false;
    }
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        for (size_t i = 0; i < n; ++i)
            buffer[i] = char(map.translate(uint8_t(buffer[i])));
        if (std::fwrite(buffer, 1, n, out.file()) != n) break;
    }
    if (std::ferror(in.get())) {
        reportError("Cannot read file %s", from.c_str());
        return false;
    }
    if (std::ferror(out.file()) || !out.commit()) {
        reportError("Cannot write file %s", to.c_str());
        return false;
    }
    return true;
}

// An editor that never ran, or gave up, must not look like one that changed nothing.
void reportEditorFailure(const std::string& editor, const std::string& file,
                         const std::string& home, int status) {
    ExpandedCommand command = expandCommand(editor + " %f", file, home);
    if (command.words.empty()) return; // refused, and said so, by runCommand
    const char* program = command.words[0].c_str();
    if (status < 0)
        reportError("Cannot run the editor %s: %s", program, std::strerror(errno));
    else
        reportError("The editor %s ended with status %d", program, status);
}

} // namespace

bool editFile(const UserProfile& profile, const std::string& path, const CharsetMaps& maps) {
    if (!profile.editor || profile.editor->empty()) return false;
    // A UTF-8 editor gets the text as it is: the PC translation would corrupt it.
    bool converting =
        profile.charsetTranslation && !profile.composesUtf8() && maps.toEditor && maps.fromEditor;
    std::string edited = path;
    if (converting) {
        edited = profile.programDir + "/message";
        if (!translateFile(path, edited, *maps.toEditor)) return false;
    }
    int status = runCommand(*profile.editor + " %f", edited, profile.home, false);
    if (status != 0) reportEditorFailure(*profile.editor, edited, profile.home, status);
    if (converting) return translateFile(edited, path, *maps.fromEditor);
    return true;
}

bool editFile(const UserProfile& profile, const std::string& path) {
    return editFile(profile, path, CharsetMaps{&isoToPc, &pcToIso});
}

int checkSpelling(const UserProfile& profile, const std::string& path) {
    if (!profile.spell) return 0;
    return runCommand(*profile.spell, path, profile.home, true);
}
