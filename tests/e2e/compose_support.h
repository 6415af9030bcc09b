#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/store_fixture.h"
#include "tests/harness/terminal_session.h"

// Composition through the real program: a store imported from messages the test writes, a
// scripted editor, the real zip and unzip, and the packet read back with Python's email parser.
//
// The editor (EDITOR) keeps a copy of every file it is handed (editor/seen-1, seen-2, ...),
// applies editor/edit.sed to it when that exists and appends editor/body when that exists, as a
// user would change the subject and add a line.
class ComposeRun : public ::testing::Test {
  public:
    // One message of a packet or reply file as Python's email package parsed it: its header
    // fields (the last of a name wins), and the checks made there.
    using Parsed = std::map<std::string, std::string>;

  protected:
    using Texts = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override {
        ASSERT_TRUE(store.ok());
        writeFile(store.root() + "/editor/edit", editorScript);
        ::chmod((store.root() + "/editor/edit").c_str(), 0700);
    }

    // Imports the articles (file name, text) and the INBOX mail into the store.
    void importMessages(const Texts& news, const Texts& mail = {}) {
        std::string dir = store.root() + "/messages";
        for (const auto& [name, text] : news)
            writeFile(dir + "/news/" + name, text);
        for (const auto& [name, text] : mail)
            writeFile(dir + "/mail/" + name, text);
        if (news.empty()) {
            ::mkdir(dir.c_str(), 0700);
            ::mkdir((dir + "/news").c_str(), 0700);
        }
        ASSERT_TRUE(store.build(dir)) << store.output();
    }

    void launch(const std::vector<std::string>& arguments = {}) {
        harness::SessionOptions options;
        options.program = harness::kelpBinary();
        options.arguments = arguments;
        for (const std::string& pair : store.environment()) {
            size_t eq = pair.find('=');
            options.environment.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        }
        options.environment.emplace_back("EDITOR", editorPath());
        options.environment.insert(options.environment.end(), environment.begin(),
                                   environment.end());
        term = std::make_unique<harness::TerminalSession>();
        ASSERT_TRUE(term->start(options));
    }
    // The news start: the group list, then the first group's first article in the pager.
    void openFirstArticle(const std::string& subject, const std::string& pagerText) {
        launch();
        ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
        term->press("Space");
        ASSERT_TRUE(term->waitForText(subject)) << term->screenText();
        term->press("Enter");
        ASSERT_TRUE(term->waitForText(pagerText)) << term->screenText();
    }
    // Runs the send menu's Send once the menu is up, and waits until the screen below (which
    // shows `below`) is back without the menu. Queueing may run the packet commands, and while
    // they run the terminal is theirs and shows neither.
    void send(const std::string& below) {
        ASSERT_TRUE(term->waitForText("Check spelling")) << term->screenText();
        term->press("s");
        ASSERT_TRUE(term->waitForText("Message queued")) << term->screenText();
        term->press("Enter");
        ASSERT_TRUE(term->waitForGone("Message queued")) << term->screenText();
        ASSERT_TRUE(term->waitForText(below)) << term->screenText();
        ASSERT_TRUE(term->waitForGone("Check spelling")) << term->screenText();
    }
    // Leaves the pager, the article list and the group list; the program packs and ends.
    void quitFromPager() {
        term->press("q");
        ASSERT_TRUE(term->waitForText("Subject")) << term->screenText();
        term->press("Esc");
        ASSERT_TRUE(term->waitForText(" Newsgroup")) << term->screenText();
        quitFromGroupList();
    }
    void quitFromGroupList() {
        term->press("Esc");
        ASSERT_TRUE(term->waitExit(20000)) << term->screenText();
        EXPECT_EQ(term->exitStatus(), 0) << term->errorOutput();
    }

    // What the editor does to the next files it is handed.
    void editWith(const std::string& sedScript, const std::string& body) {
        writeFile(store.root() + "/editor/edit.sed", sedScript);
        writeFile(store.root() + "/editor/body", body);
    }
    // The file the editor was handed the n-th time (from 1), as it was handed over.
    std::string seenByEditor(int n) const {
        return readFile(store.root() + "/editor/seen-" + std::to_string(n));
    }
    std::string editorPath() const { return store.root() + "/editor/edit"; }

    std::string home(const std::string& relative) const {
        return readFile(store.homeDir() + "/" + relative);
    }
    bool homeExists(const std::string& relative) const {
        struct stat info;
        return ::stat((store.homeDir() + "/" + relative).c_str(), &info) == 0;
    }
    void writeHome(const std::string& relative, const std::string& text) const {
        writeFile(store.homeDir() + "/" + relative, text);
    }

    // Unzips the reply packet with the real unzip into a fresh directory; its path.
    std::string unpackPacket() {
        std::string dir = store.root() + "/unpacked-" + std::to_string(++unpacks_);
        ::mkdir(dir.c_str(), 0700);
        std::string command =
            "unzip -q -o '" + store.homeDir() + "/reply.zip' -d '" + dir + "' 2>&1";
        EXPECT_EQ(run(command), 0) << output_;
        return dir;
    }

    // Parses every record of the file; bigEndian for packet message files.
    std::vector<Parsed> parseRecords(const std::string& path, bool bigEndian) {
        return parseWith(path, bigEndian, "");
    }
    // The same with the email package's current policy, which decodes what it reads: the header
    // fields as text (encoded words decoded), _body the text of the body (its charset and
    // transfer encoding undone, as UTF-8), _charset, _cte and _defects.
    std::vector<Parsed> parseDecodedRecords(const std::string& path, bool bigEndian) {
        return parseWith(path, bigEndian, " decoded");
    }
    std::vector<Parsed> parseWith(const std::string& path, bool bigEndian, const char* mode) {
        std::string script = store.root() + "/parse.py";
        writeFile(script, parserScript);
        std::vector<Parsed> messages;
        if (run("python3 '" + script + "' '" + path + "' " + (bigEndian ? "big" : "little") +
                mode) != 0) {
            ADD_FAILURE() << output_;
            return messages;
        }
        std::istringstream lines(output_);
        std::string line;
        while (std::getline(lines, line)) {
            if (line == "--") {
                messages.emplace_back();
                continue;
            }
            size_t tab = line.find('\t');
            if (tab == std::string::npos || messages.empty()) continue;
            messages.back()[line.substr(0, tab)] = unescape(line.substr(tab + 1));
        }
        return messages;
    }

    // The length fields of a record file, as the raw four bytes of each.
    static std::vector<std::string> lengthFields(const std::string& bytes, bool bigEndian) {
        std::vector<std::string> fields;
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            std::string field = bytes.substr(at, 4);
            uint32_t n = 0;
            for (int i = 0; i < 4; ++i)
                n |= uint32_t(uint8_t(field[size_t(i)])) << (bigEndian ? 8 * (3 - i) : 8 * i);
            if (int32_t(n) <= 0) break;
            fields.push_back(field);
            at += 4 + n;
        }
        return fields;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& path, const std::string& text) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0700);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The first row that holds the text, or -1.
    int rowOf(const std::string& text) const { return term->rowOf(text); }

    StoreFixture store;
    std::unique_ptr<harness::TerminalSession> term;
    harness::Environment environment; // set on top of the store's for the next launch

  private:
    int run(const std::string& command) {
        output_.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output_.append(buffer, n);
        int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string unescape(const std::string& text) {
        std::string result;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
                result += text[i] == 'n' ? '\n' : text[i];
            } else {
                result += text[i];
            }
        }
        return result;
    }

    int unpacks_ = 0;
    std::string output_;

    static constexpr const char* editorScript = R"(#!/bin/sh
dir=$(dirname "$0")
n=1
while [ -e "$dir/seen-$n" ]; do n=$((n + 1)); done
cp "$1" "$dir/seen-$n"
if [ -s "$dir/edit.sed" ]; then
    sed -f "$dir/edit.sed" "$1" > "$dir/edited" && cat "$dir/edited" > "$1"
fi
if [ -s "$dir/body" ]; then cat "$dir/body" >> "$1"; fi
exit 0
)";

    // Prints, per record, "--" and then "name<TAB>value" lines (newlines as \n): the header
    // fields, _body, _length, _defects, _bodyLines, _dateAgeSeconds and _messageIdOk; or, with
    // "decoded", those that parseDecodedRecords describes.
    static constexpr const char* parserScript =
        R"(import sys, re, time, email, email.policy, email.utils
sys.stdout.reconfigure(encoding='utf-8', errors='surrogateescape')
data = open(sys.argv[1], 'rb').read()
order = sys.argv[2]
decoded = len(sys.argv) > 3
at = 0
def out(name, value):
    print(name + '\t' + str(value).replace('\\', '\\\\').replace('\n', '\\n'))
while at + 4 <= len(data):
    n = int.from_bytes(data[at:at + 4], order, signed=True)
    if n <= 0:
        break
    raw = data[at + 4:at + 4 + n]
    at += 4 + n
    policy = email.policy.default if decoded else email.policy.compat32
    message = email.message_from_bytes(raw, policy=policy)
    print('--')
    for name, value in message.items():
        out(name, value)
    if decoded:
        out('_charset', message.get_content_charset())
        out('_cte', message.get('Content-Transfer-Encoding', ''))
        out('_body', message.get_content())
        out('_defects', len(message.defects) + sum(len(v.defects) for v in message.values()))
        out('_headerAscii', 1 if all(b < 0x80 for b in raw[:raw.find(b'\n\n')]) else 0)
        continue
    body = message.get_payload(decode=True) or b''
    out('_body', body.decode('latin-1'))
    out('_length', n)
    out('_defects', len(message.defects))
    out('_bodyLines', body.count(b'\n'))
    stamp = email.utils.parsedate_to_datetime(message['Date']) if message['Date'] else None
    out('_dateAgeSeconds', int(abs(time.time() - stamp.timestamp())) if stamp else -1)
    out('_messageIdOk', 1 if re.fullmatch(r'<[0-9A-Za-z$-]{12}057kp@example\.org>',
                                           message['Message-ID'] or '') else 0)
if at != len(data) and not (at + 4 <= len(data)):
    sys.exit('trailing bytes')
)";
};

// The checks every queued message passes, whatever it is: no parse defects, a Message-ID of this
// program, a Date of the last minutes, Lines counting the body, no status line.
inline void expectWellFormed(const ComposeRun::Parsed& m) {
    EXPECT_EQ(m.at("_defects"), "0");
    EXPECT_EQ(m.at("_messageIdOk"), "1") << m.at("Message-ID");
    int age = std::stoi(m.at("_dateAgeSeconds"));
    EXPECT_GE(age, 0) << m.at("Date");
    EXPECT_LT(age, 600) << m.at("Date");
    EXPECT_EQ(m.at("Lines"), m.at("_bodyLines"));
    EXPECT_EQ(m.count("X-Status"), 0u);
}
