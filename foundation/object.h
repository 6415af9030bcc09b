#pragma once
#include <cstdint>

class Object;
using TypeId = const void*;
using TestFunction = bool (*)(Object& member, void* argument);
using ActionFunction = void (*)(Object& member, void* argument);

// Base of everything kept in a container. The reference count is the number of container
// slots and other holders that called addRef; an object starts at 0 and is deleted when a
// release brings it back to 0.
class Object {
  public:
    constexpr Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    virtual bool isType(TypeId type) const = 0;
    virtual TypeId typeId() const = 0;
    virtual uint16_t hashValue() const { return 0; }
    virtual bool isEqual(const Object& other) const { return &other == this; }
    virtual Object& firstThat(TestFunction test, void* argument);
    virtual void forEach(ActionFunction action, void* argument);
    // Writes the row text (at most 79 characters) into the caller's buffer.
    virtual char* printOn(char* buffer) const;

    void addRef() { ++references_; }
    int release();
    int referenceCount() const { return references_; }

    // A member matches a key when it is of the key's type and equal to it.
    bool matches(const Object& key) const { return isType(key.typeId()) && isEqual(key); }

  private:
    int32_t references_ = 0;
};

// Declares the type identifier of a concrete class: use inside the class body.
#define KELP_OBJECT_TYPE(Class)                                                                    \
    static TypeId classId() {                                                                      \
        static const char id = 0;                                                                  \
        return &id;                                                                                \
    }                                                                                              \
    bool isType(TypeId type) const override {                                                      \
        return type == classId();                                                                  \
    }                                                                                              \
    TypeId typeId() const override {                                                               \
        return classId();                                                                          \
    }

class NullObject final : public Object {
  public:
    constexpr NullObject() = default;
    KELP_OBJECT_TYPE(NullObject)
};

// The one null object: lookups that find nothing return it; it is never put into a container.
extern NullObject NOOBJECT;

inline bool isNull(const Object& object) {
    return &object == &NOOBJECT;
}
