/*
 * Lists a message's parts and acts on the one under the cursor. showMessageParts makes a row for
 * each part and loops on keys; savePart writes the content to a path the user confirms, while
 * openPart writes it to a temporary directory and runs a program on it. Both get a file name from
 * safePartFileName. The rows hold references into the message, which must stay alive and unchanged
 * while the list is open.
 */
#include "news/part_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/array.h"
#include "foundation/utf8.h"
#include "news/message_copy.h"
#include "news/name_form.h"
#include "news/news_actions.h"
#include "news/readable_message.h"
#include "store/file_rewrite.h"
#include "ui/console.h"
#include "ui/dialogs.h"
#include "ui/help_line.h"
#include "ui/keys.h"
#include "ui/list_window.h"

namespace {

// "  2   application/pdf      1.4 MB  report.pdf": the name, which may be UTF-8, last.
class PartRow : public Object, public DisplayRow {
  public:
    explicit PartRow(const MessagePart& part) : part_(part) {}
    KELP_OBJECT_TYPE(PartRow)
    char* printOn(char* buffer) const override {
        DisplayText row = rowText();
        // The caller's buffer needs room for 80 bytes: up to 79 of text and the closing zero.
        size_t length = utf8CutLength(row.bytes, 79);
        std::memcpy(buffer, row.bytes.data(), length);
        buffer[length] = '\0';
        return buffer;
    }
    DisplayText rowText() const override {
        char head[80];
        // The indent wraps to keep the columns narrow: depths 0 to 3 give 0, 2, 4 and 6 spaces,
        // and depth 4 starts again at 0.
        std::snprintf(head, sizeof head, "%3d %*s%-30.30s %10s  ", part_.number,
                      part_.depth * 2 % 8, "", part_.type.c_str(),
                      formatSize(part_.size).c_str());
        bool utf8 = !isAscii(part_.fileName) && isValidUtf8(part_.fileName);
        std::string name = part_.fileName;
        // A line break or tab in a name would upset the row, so each control byte becomes one
        // space.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        return {head + name, utf8 ? TextKind::Utf8 : TextKind::PcBytes};
    }
    const MessagePart& part() const { return part_; }

  private:
    const MessagePart& part_;
};

// saveName is refilled for each part, while programName keeps the last answer for the next call.
char saveName[80];
char programName[80];

void savePart(const ReadableMessage& message, const MessagePart& part) {
    std::string suggested = safePartFileName(part.fileName, part.number);
    std::snprintf(saveName, sizeof saveName, "%s", suggested.c_str());
    if (!askName(60, "Save part to: ", saveName, 79)) return;
    std::string path = saveFilePath(saveName);
    struct stat existing;
    // lstat does not follow links, so even a link whose target is gone counts as existing and
    // brings up the question.
    if (lstat(path.c_str(), &existing) == 0 && !askYesNo("File exists. Overwrite?")) return;
    if (!rewriteFile(path, partContent(message.stored, part)))
        showError("Cannot write file %s", path.c_str());
}

// The part goes to the program as a file of its own name in a private directory, removed
// when the program ends.
void openPart(const ReadableMessage& message, const MessagePart& part) {
    if (!askName(60, "Open with: ", programName, 79)) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelp-part-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern holds the real directory name.
    if (!mkdtemp(pattern.data())) {
        showError("Cannot write file %s", pattern.c_str());
        return;
    }
    std::string path = pattern + "/" + safePartFileName(part.fileName, part.number);
    if (rewriteFile(path, partContent(message.stored, part))) {
        // The file is removed once this call returns, and before the directory, because rmdir
        // takes only an empty one.
        if (newsActions().openWithProgram(programName, path) < 0)
            showError("Cannot run %s", programName);
        ::unlink(path.c_str());
    } else {
        showError("Cannot write file %s", path.c_str());
    }
    ::rmdir(pattern.c_str());
}

} // namespace

// Works from the last component inwards: "../../.profile" becomes ".profile" and then "profile",
// since leading dots and spaces go. A name of dots alone leaves nothing, so part 3 becomes
// "part-3".
std::string safePartFileName(const std::string& suggested, int number) {
    size_t slash = suggested.find_last_of("/\\");
    std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
    std::string clean;
    for (char c : name)
        if (uint8_t(c) >= 0x20 && c != 0x7F) clean += c;
    while (!clean.empty() && clean.back() == ' ')
        clean.pop_back();
    size_t lead = clean.find_first_not_of(". ");
    clean = lead == std::string::npos ? std::string() : clean.substr(lead);
    // Cut after the cleaning, so dropped characters do not use up the 79 bytes, which also fit
    // saveName with its closing zero.
    clean = clean.substr(0, utf8CutLength(clean, 79));
    if (clean.empty()) return "part-" + std::to_string(number);
    return clean;
}

void showMessageParts(const ReadableMessage& message) {
    const std::vector<MessagePart>& parts = message.view.parts;
    if (parts.empty()) {
        showNotice("The message has no parts");
        return;
    }
    Array rows(int(parts.size()) + 1);
    for (const MessagePart& part : parts)
        rows.add(*new PartRow(part));
    // Thirty parts on a 24-row screen give 18 rows; on a tiny screen the list still gets one.
    int height = std::min(int(parts.size()), screenHeight() - 6);
    ListWindow list(theScreen, -1, -1, std::min(78, screenWidth() - 2), std::max(height, 1), rows);
    list.setTitle(" Parts ");
    HelpLine help;
    help.display("~Enter~-Save to file  ~|~-Open with program", "~Esc~-Back");
    list.show();
    list.goToFirst();
    for (;;) {
        int key = readKey();
        if (key == KEY_ESC) break;
        // The cast holds because the list contains only PartRow objects, and the early return
        // above ensures there is at least one.
        const auto& row = static_cast<const PartRow&>(list.currentMember());
        if (key == KEY_ENTER || key == 's')
            savePart(message, row.part());
        else if (key == '|')
            openPart(message, row.part());
        else
            list.handleKey(key);
    }
    list.hide();
}
