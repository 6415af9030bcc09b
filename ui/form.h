#pragma once
#include <cstdint>

#include "foundation/list.h"
#include "foundation/object.h"
#include "ui/window.h"

class Form;

// One input field of a form, bound to a variable of the caller. load takes the variable's value,
// store writes it back; runForm stores only when the form is accepted.
class Field : public Object {
  public:
    Field(int column, int row) : column_(column), row_(row) {}
    KELP_OBJECT_TYPE(Field)

    virtual void draw(Form& form) = 0;
    // Edits until a key that leaves the field, and returns that key.
    virtual int edit(Form& form) = 0;
    virtual bool isEditable() const { return true; }
    virtual void load() = 0;
    virtual void store() = 0;

    int column() const { return column_; }
    int row() const { return row_; }
    // Set from the start of runForm until the user first moves or deletes inside the field;
    // while set, the first typed character replaces the content.
    bool fresh = false;

  protected:
    int column_, row_;
};

// A one-line editor over a buffer of maximum bytes, showing width cells of them. Its text is
// PC bytes (printable ASCII is typed), or UTF-8 where the console's keys are Unicode: then the
// cursor, insertion and deletion go by whole characters (a combining mark with its base), and
// no character is ever cut to stay within maximum. A loaded text of 8-bit bytes that are not
// UTF-8 is edited as PC bytes, as it always was.
class EditField : public Field {
  public:
    EditField(int column, int row, int width, int maximum);
    ~EditField() override;
    void draw(Form& form) override;
    int edit(Form& form) override;
    bool isUtf8() const { return utf8_; }
    // Whether typed text may be UTF-8; by default when the console's keys are Unicode.
    void setUtf8Input(bool on) { utf8Input_ = utf8_ = on; }

    const char* text() const { return buffer_; }
    int length() const { return length_; }
    int cursor() const { return cursor_; }
    int scroll() const { return scroll_; }
    int width() const { return width_; }
    int maximum() const { return maximum_; }

  protected:
    void setText(const char* text);

  private:
    void display(Form& form, uint8_t attribute);
    void displayUtf8(Form& form);
    // Text edits by the key; false when the key is no editing key.
    bool editBytes(int key);
    bool editUtf8(int key);
    void insert(const char* bytes, int count);
    void erase(int from, int to);
    int nextBoundary(int pos) const;
    int previousBoundary(int pos) const;

    int width_, length_ = 0, maximum_, scroll_ = 0, cursor_ = 0; // bytes, except width_
    char* buffer_;
    bool utf8Input_;
    bool utf8_; // the text being edited is UTF-8
};

class TextField : public EditField {
  public:
    // bound holds maximum + 1 bytes.
    TextField(int column, int row, char* bound, int width, int maximum);
    void load() override;
    void store() override;

  private:
    char* bound_;
};

class NumberField : public EditField {
  public:
    NumberField(int column, int row, int16_t* bound, int width, int maximum);
    void load() override;
    void store() override;

  private:
    int16_t* bound_;
};

class YesNoField : public Field {
  public:
    YesNoField(int column, int row, uint8_t* bound) : Field(column, row), bound_(bound) {}
    void draw(Form& form) override;
    int edit(Form& form) override;
    void load() override { value_ = *bound_; }
    void store() override { *bound_ = value_; }
    uint8_t value() const { return value_; }

  private:
    void display(Form& form, uint8_t attribute);
    uint8_t* bound_;
    uint8_t value_ = 0;
};

// A column of "(*)"/"( )" choices, choice i on row + i.
class RadioField : public Field {
  public:
    RadioField(int column, int row, int16_t* bound, int count, const char* const* labels);
    void draw(Form& form) override;
    int edit(Form& form) override;
    void load() override { selected_ = *bound_; }
    void store() override { *bound_ = int16_t(selected_); }
    int selected() const { return selected_; }

  private:
    void display(Form& form, bool editing);
    int16_t* bound_;
    int count_;
    const char* const* labels_;
    int selected_ = 0;
};

// A framed window of prompts and fields.
class Form : public Window {
  public:
    Form(Viewport& parent, int x, int y, int width, int height, const char* title);
    ~Form() override = default;

    void addField(Field& field) { fields_.add(field); }
    // At the form's cursor, so that the field stands right after a prompt just written.
    void addTextField(char* bound, int width, int maximum);
    void addNumberField(int16_t* bound, int width, int maximum);
    void addYesNoField(uint8_t* bound);
    // The cursor's position inside the form, counted from 0.
    int formCursorColumn() { return cursorColumn() - 1; }
    int formCursorRow() { return cursorRow() - 1; }
    int fieldCount() const { return fields_.count(); }
    // True when accepted with Enter on the last field; every bound variable is then written.
    bool runForm(int start = 0);

  private:
    List fields_;
};
