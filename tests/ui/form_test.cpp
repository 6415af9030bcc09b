/*
 * Tests forms by binding fields to local variables, scripting the keys, running the form and
 * checking what was written back. runForm() loads the fields from the variables, lets the keys
 * edit them and stores them only if the form is accepted, so a variable shows both the editing and
 * the way the form was left. Where the screen matters during a run, a probe field placed last
 * looks at it. The second half repeats the editing with Unicode keys, where a character can take
 * several bytes and cells.
 */
#include "ui/form.h"

#include <cstring>
#include <functional>

#include "screen_fixture.h"
#include "ui/keys.h"

namespace {
using FormTest = ScreenTest;

// A field that, when its turn comes, looks at the screen and accepts the form.
class ProbeField : public Field {
  public:
    explicit ProbeField(std::function<void()> look) : Field(0, 0), look_(std::move(look)) {}
    void draw(Form&) override {}
    int edit(Form&) override {
        look_();
        return KEY_ENTER;
    }
    void load() override {}
    void store() override {}

  private:
    std::function<void()> look_;
};

// No key is scripted: the form has to return without waiting, and without having drawn itself.
TEST_F(FormTest, AFormWithoutFieldsReturnsAtOnceUnseen) {
    Form form(theScreen, -1, -1, 30, 3, " Empty ");
    EXPECT_FALSE(form.runForm(0));
    EXPECT_FALSE(form.isShown());
    EXPECT_EQ(row(10), std::string(80, ' '));
}

struct EditCase {
    const char* name;
    const char* initial;
    std::vector<int> keys;
    const char* stored;
};

// Runs a one-field form over the case's text and keys, accepted with Enter; what it stored.
std::string runEditCase(HeadlessBackend& keys, const EditCase& c, int maximum) {
    char bound[80];
    std::strcpy(bound, c.initial);
    Form form(theScreen, -1, -1, 40, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    form.write("Name: ");
    form.addTextField(bound, 10, maximum);
    for (int key : c.keys)
        keys.pushKeys({key});
    keys.pushKeys({KEY_ENTER});
    if (!form.runForm(0)) return "(not accepted)";
    return bound;
}

// A loaded text is fresh, with the cursor at 0, and the first character typed replaces it whole.
// Home and Left keep that state; End, Right, Backspace and Del end it, even if Backspace has
// nothing to delete. So Right and x turn alt.test into axlt.test, while Left and x leave only x.
TEST_F(FormTest, TextFieldEditingFollowsTheFreshRule) {
    const EditCase cases[] = {
        {"typing replaces", "alt.test", {'x'}, "x"},
        {"End then typing appends", "alt.test", {KEY_END, 'x'}, "alt.testx"},
        {"Home keeps fresh", "alt.test", {KEY_HOME, 'x'}, "x"},
        {"Left keeps fresh", "alt.test", {KEY_LEFT, 'x'}, "x"},
        {"Right clears fresh", "alt.test", {KEY_RIGHT, 'x'}, "axlt.test"},
        {"Backspace at 0 clears fresh", "abc", {KEY_BACKSPACE, 'x'}, "xabc"},
        {"Del deletes at the cursor", "abc", {KEY_DEL, 'x'}, "xbc"},
        {"Backspace deletes before", "abc", {KEY_END, KEY_BACKSPACE}, "ab"},
        {"Ctrl-End cuts", "abcdef", {KEY_RIGHT, KEY_RIGHT, KEY_CTRL_END}, "ab"},
        {"other keys ignored", "abc", {KEY_F1, 0x1FF, KEY_PGDN}, "abc"},
        {"8-bit fields type printable ASCII only", "", {'a', 0x82, KEY_UNICODE + 0xE9, 'b'}, "ab"},
        {"maximum refuses", "", {'1', '2', '3', '4', '5', '6'}, "12345"},
    };
    for (const EditCase& c : cases) {
        // Only this case has the small limit: the sixth digit is refused and the five before it
        // stay.
        int maximum = std::strcmp(c.name, "maximum refuses") == 0 ? 5 : 79;
        EXPECT_EQ(runEditCase(*keys, c, maximum), c.stored) << c.name;
        EXPECT_EQ(keys->pendingKeys(), 0) << c.name;
    }
}

TEST_F(FormTest, EditingScrollsSoTheCursorStaysVisible) {
    char bound[80] = "";
    Form form(theScreen, 0, 0, 40, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    // The buffer needs room for the limit and the terminating null: 79 + 1 = 80.
    form.addTextField(bound, 10, 79);
    for (char c : std::string("abcdefghijklmno"))
        keys->pushKeys({c});
    keys->pushKeys({KEY_ENTER});
    // A field that checks the screen after the 15th key.
    std::string text;
    uint8_t attribute = 0;
    // The text is copied during the run, as the form is taken off the screen when it ends. The
    // cursor stands at index 15 and needs a column of its own, so the ten columns show indexes 6
    // to 15: nine letters and a blank. The eleventh cell read lies outside the field.
    auto* probe = new ProbeField([&] {
        text = ScreenTest::row(2, 2, 13);
        attribute = ScreenTest::attr(2, 2);
    });
    form.addField(*probe);
    // The test takes a reference of its own to match the release() at the end.
    probe->addRef();
    EXPECT_TRUE(form.runForm(0));
    EXPECT_STREQ(bound, "abcdefghijklmno");
    // Characters 7..15 and the cursor in the last of the ten columns, now inactive.
    EXPECT_EQ(text, "ghijklmno  ");
    EXPECT_EQ(attribute, 0x1B);
    probe->release();
}

TEST_F(FormTest, TheEightiethCharacterIsRefused) {
    char bound[80] = "";
    Form form(theScreen, 0, 0, 40, 3, nullptr);
    form.show();
    form.addTextField(bound, 10, 79);
    // 85 keys are typed, and the last six must be dropped without ending the edit or writing past
    // the buffer.
    for (int i = 0; i < 85; ++i)
        keys->pushKeys({'a' + i % 26});
    keys->pushKeys({KEY_ENTER});
    EXPECT_TRUE(form.runForm(0));
    EXPECT_EQ(std::strlen(bound), 79u);
}

// Reading skips leading blanks and stops at the first character that is not a digit, so 12ab gives
// 12, and an emptied field gives 0. A number too large for the variable keeps its low 16 bits:
// 70000 - 65536 = 4464. With no edit at all the old value is stored back.
TEST_F(FormTest, NumberFieldParsing) {
    struct {
        std::vector<int> keys;
        int16_t stored;
    } cases[] = {
        {{}, 1234},
        {{'1', '2', 'a', 'b'}, 12},
        {{KEY_END, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE}, 0},
        {{' ', ' ', '4', '2'}, 42},
        {{'7', '0', '0', '0', '0'}, int16_t(70000 & 0xFFFF)},
        {{'-', '5'}, -5},
    };
    for (const auto& c : cases) {
        int16_t bound = 1234;
        Form form(theScreen, 0, 0, 40, 3, nullptr);
        form.show();
        form.goTo(2, 2);
        form.addNumberField(&bound, 6, 6);
        EXPECT_EQ(row(2, 2, 8), std::string(6, ' ')); // loaded only by runForm
        for (int key : c.keys)
            keys->pushKeys({key});
        keys->pushKeys({KEY_ENTER});
        EXPECT_TRUE(form.runForm(0));
        EXPECT_EQ(bound, c.stored);
    }
}

TEST_F(FormTest, NumberFieldShowsItsValue) {
    int16_t bound = 1234;
    Form form(theScreen, 0, 0, 40, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    form.addNumberField(&bound, 6, 6);
    keys->pushKeys({KEY_ESC});
    // Without saved cells to put back, the form's picture stays on the screen after runForm() and
    // can be read there.
    form.setFlag(Window::SAVE_UNDER, false);
    form.runForm(0);
    EXPECT_EQ(row(2, 2, 8), "1234  ");
    EXPECT_EQ(attr(2, 2), 0x1B);
}

TEST_F(FormTest, MovingBetweenFieldsAndStoreOnAcceptOnly) {
    // The three buffers live through all blocks below, so each block starts from what the one
    // before it stored.
    char a[80] = "one", b[80] = "two", c[80] = "three";
    auto makeForm = [&](Form& form) {
        form.show();
        for (char* bound : {a, b, c}) {
            form.goTo(2, form.formCursorRow() + 2);
            form.addTextField(bound, 10, 79);
        }
    };
    {
        Form form(theScreen, 0, 0, 40, 5, nullptr);
        makeForm(form);
        // All three fields are changed before Esc, so this shows that leaving a field does not
        // store it; only accepting the form does.
        keys->pushKeys({'x', KEY_TAB, 'y', KEY_TAB, 'z', KEY_ESC});
        EXPECT_FALSE(form.runForm(0));
        EXPECT_STREQ(a, "one");
        EXPECT_STREQ(b, "two");
        EXPECT_STREQ(c, "three");
    }
    {
        // Shift-Tab on the first goes to the last, Tab on the last to the first.
        Form form(theScreen, 0, 0, 40, 5, nullptr);
        makeForm(form);
        // Shift-Tab goes from a to c, Tab to a and Down to b. Three times Up then leads over a and
        // c to b, and Down to c, the last field, where Enter accepts.
        keys->pushKeys({KEY_SHIFT_TAB, 'z', KEY_TAB, 'x', KEY_DOWN, 'y', KEY_UP, KEY_UP, KEY_UP,
                        KEY_DOWN, KEY_ENTER});
        EXPECT_TRUE(form.runForm(0));
        EXPECT_STREQ(a, "x");
        EXPECT_STREQ(b, "y");
        EXPECT_STREQ(c, "z");
    }
    {
        // A start beyond the last field starts on the first.
        Form form(theScreen, 0, 0, 40, 5, nullptr);
        makeForm(form);
        keys->pushKeys({'q', KEY_ESC});
        form.runForm(2);
        Form again(theScreen, 0, 0, 40, 5, nullptr);
        makeForm(again);
        // The first two Enters move on to b and c, and the third accepts. The w lands in a, which
        // shows that the run began on the first field.
        keys->pushKeys({'w', KEY_ENTER, KEY_ENTER, KEY_ENTER});
        EXPECT_TRUE(again.runForm(5));
        EXPECT_STREQ(a, "w");
        EXPECT_STREQ(c, "z"); // the first run was left with Esc
        EXPECT_EQ(keys->pendingKeys(), 0);
    }
}

// The letters y and n answer and end the form without Enter, in either case for y. Blank only
// switches the answer, so two blanks lead back to no, and x is ignored.
TEST_F(FormTest, YesNoField) {
    struct {
        std::vector<int> keys;
        bool result;
    } cases[] = {
        {{KEY_ENTER}, false},
        {{'y'}, true},
        {{'Y'}, true},
        {{' ', KEY_ENTER}, true},
        {{' ', ' ', KEY_ENTER}, false},
        {{'n'}, false},
        {{KEY_ESC}, false},
        {{'x', 'y'}, true},
    };
    for (const auto& c : cases) {
        uint8_t answer = 0;
        Form form(theScreen, -1, -1, 20, 3, nullptr);
        form.show();
        form.addYesNoField(&answer);
        for (int key : c.keys)
            keys->pushKeys({key});
        form.runForm(0);
        EXPECT_EQ(answer != 0, c.result);
        EXPECT_EQ(keys->pendingKeys(), 0);
    }
}

TEST_F(FormTest, RadioFieldWrapsAndDraws) {
    static const char* const labels[] = {"Subject", "Author", "Body", "All"};
    struct {
        std::vector<int> keys;
        int16_t stored;
    } cases[] = {
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 0}, // from the fourth to the first
        {{KEY_UP}, 3},
        {{KEY_END, KEY_LEFT}, 2},
        {{KEY_HOME, KEY_RIGHT}, 1},
    };
    // Left and Right move like Up and Down, so End and Left give 3 - 1 = 2. The stored value is
    // the index of the label, counted from 0.
    for (const auto& c : cases) {
        int16_t choice = 0;
        Form form(theScreen, 0, 0, 30, 6, nullptr);
        form.show();
        form.addField(*new RadioField(1, 1, &choice, 4, labels));
        for (int key : c.keys)
            keys->pushKeys({key});
        keys->pushKeys({KEY_ENTER});
        EXPECT_TRUE(form.runForm(0));
        EXPECT_EQ(choice, c.stored);
    }
    int16_t choice = 2;
    Form form(theScreen, 0, 0, 30, 6, nullptr);
    form.setFlag(Window::SAVE_UNDER, false);
    form.show();
    // The position counts from 0 inside the frame, so (1, 1) appears at screen column 2, row 2,
    // and choice 2 two rows below it. The marker and the label of the chosen line differ in
    // colour.
    form.addField(*new RadioField(1, 1, &choice, 4, labels));
    keys->pushKeys({KEY_ESC});
    form.runForm(0);
    EXPECT_EQ(row(2, 2, 13), "( ) Subject");
    EXPECT_EQ(row(4, 2, 10), "(*) Body");
    EXPECT_EQ(attr(2, 4), 0x1B);
    EXPECT_EQ(attr(6, 4), 0x17);
}
} // namespace

namespace {
// Fields on a console whose keys are Unicode, as in a UTF-8 terminal.
class Utf8FormTest : public ScreenTest {
  protected:
    // The base class has to run first, as it sets up the backend that keys points to.
    void SetUp() override {
        ScreenTest::SetUp();
        keys->setUnicodeKeys(true);
    }
};

// In UTF-8 these keys take two, three, four and two bytes. The last is a combining mark, which
// joins the character before it and takes no cell of its own.
const int eAcute = unicodeKey(U'\u00E9');
const int han = unicodeKey(U'\u4E2D');
const int grin = unicodeKey(U'\U0001F600');
const int acute = unicodeKey(U'\u0301');

// A mark and its base count as one character, so a single Backspace removes the three bytes of e
// with its accent. The bytes FF and FE never occur in UTF-8, so they are deleted singly. In the
// last case Backspace takes one byte, and the typed accented letter is refused because the text is
// not UTF-8.
TEST_F(Utf8FormTest, EditsByWholeCharacters) {
    const EditCase cases[] = {
        {"typing replaces", "caf\xC3\xA9", {han}, "\xE4\xB8\xAD"},
        {"appends UTF-8", "caf", {KEY_END, eAcute, grin}, "caf\xC3\xA9\xF0\x9F\x98\x80"},
        {"Backspace takes a whole character", "a\xE4\xB8\xAD", {KEY_END, KEY_BACKSPACE}, "a"},
        {"Backspace takes a mark with its base", "xe\xCC\x81", {KEY_END, KEY_BACKSPACE}, "x"},
        {"typed mark joins the base", "e", {KEY_END, acute}, "e\xCC\x81"},
        {"Del takes a whole character", "\xF0\x9F\x98\x80z", {KEY_DEL}, "z"},
        {"Right steps over a character",
         "\xC3\xA9\xE4\xB8\xAD",
         {KEY_RIGHT, 'x'},
         "\xC3\xA9x\xE4\xB8\xAD"},
        {"Left steps back over one", "ab\xE4\xB8\xAD", {KEY_END, KEY_LEFT, 'x'}, "abx\xE4\xB8\xAD"},
        {"Ctrl-End cuts at a boundary", "\xC3\xA9\xC3\xA9", {KEY_RIGHT, KEY_CTRL_END}, "\xC3\xA9"},
        {"ASCII as before", "abc", {KEY_END, 'd'}, "abcd"},
        {"invalid bytes go one at a time", "a\xFF\xFE", {KEY_END, KEY_BACKSPACE}, "a\xFF"},
        {"control keys type nothing", "", {1, 0x1F, KEY_F1}, ""},
        // 8-bit text that is no UTF-8 is edited byte by byte, as before.
        {"8-bit text keeps its bytes", "caf\xE9\xE9", {KEY_END, KEY_BACKSPACE, eAcute}, "caf\xE9"},
    };
    for (const EditCase& c : cases)
        EXPECT_EQ(runEditCase(*keys, c, 79), c.stored) << c.name;
}

// A refused character does not block the ones after it: z brings the text to 7 bytes, and y is
// then refused. The eighth byte of the buffer is for the null.
TEST_F(Utf8FormTest, TheByteLimitIsNeverExceededWithHalfACharacter) {
    char bound[8] = "";
    Form form(theScreen, 0, 0, 40, 3, nullptr);
    form.show();
    form.addTextField(bound, 10, 7);
    // 3 + 3 bytes fit, the third CJK character would need 9; the ASCII letter still fits.
    keys->pushKeys({han, han, han, 'z', 'y'});
    keys->pushKeys({KEY_ENTER});
    EXPECT_TRUE(form.runForm(0));
    EXPECT_STREQ(bound, "\xE4\xB8\xAD\xE4\xB8\xAD"
                        "z");
}

// Two letters and one CJK character make 5 bytes, and the next would end at 8, so the cut falls at
// 5 and not at the limit of 6. Enter alone stores the shortened text back.
TEST_F(Utf8FormTest, ALoadedTextLongerThanTheLimitIsCutBeforeACharacter) {
    char bound[16] = "ab\xE4\xB8\xAD\xE4\xB8\xAD";
    Form form(theScreen, 0, 0, 40, 3, nullptr);
    form.show();
    form.addTextField(bound, 10, 6);
    keys->pushKeys({KEY_ENTER});
    EXPECT_TRUE(form.runForm(0));
    EXPECT_STREQ(bound, "ab\xE4\xB8\xAD");
}

TEST_F(Utf8FormTest, WideTextScrollsByCellsAndKeepsTheCursorInside) {
    char bound[80] = "";
    Form form(theScreen, 0, 0, 40, 3, nullptr);
    form.show();
    form.goTo(2, 2);
    form.addTextField(bound, 6, 79);
    // Five characters take ten cells in a field of six. Three would fill it and leave no cell for
    // the cursor, so two are shown, then the cursor's cell and one more blank.
    for (int i = 0; i < 5; ++i)
        keys->pushKeys({han});
    std::string shown;
    // Tab leaves the field for the probe, which supplies the Enter that accepts the form, so no
    // further key is needed.
    keys->pushKeys({KEY_TAB});
    auto* probe = new ProbeField([&] { shown = rowUtf8(screenCells(), 2, 2, 8); });
    form.addField(*probe);
    probe->addRef();
    // The probe reads the screen after the field is left; the field was drawn with its cursor
    // before, so check the drawn cells: two whole CJK characters and the blank the cursor
    // stands on, never half a character.
    EXPECT_TRUE(form.runForm(0));
    EXPECT_EQ(shown, "\xE4\xB8\xAD\xE4\xB8\xAD  ");
    // Scrolling affects only the view: all five characters are stored, though two were visible.
    EXPECT_STREQ(bound, "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD");
    probe->release();
}

} // namespace
