#pragma once
#include <cstdint>
#include <string>

// Persistent key/value store in <base>.dir (the trie of key bits) and <base>.pag
// (2048-byte pages). Keys and values are byte strings of at most 255 bytes.
// Failed file operations are reported by the result; nothing here throws.
class Dbm {
  public:
    Dbm();
    ~Dbm(); // closes
    Dbm(const Dbm&) = delete;
    Dbm& operator=(const Dbm&) = delete;

    bool create(const char* base);
    bool open(const char* base);
    bool isOpen() const;
    // The value points into the page buffer and stays valid until the next operation.
    bool fetch(const void* key, int keyLength, const void** value, int* valueLength);
    bool store(const void* key, int keyLength, const void* value, int valueLength);
    bool remove(const void* key, int keyLength); // false when absent or on an I/O failure
    bool close();                                // false when a page or the .dir failed to write

    // Walks all entries in page order; keeps its own copy of the current key and value.
    class Iterator {
      public:
        explicit Iterator(Dbm& dbm);
        void first();
        bool atEnd() const;
        void next();
        const unsigned char* key() const;
        int keyLength() const;
        const unsigned char* value() const;
        int valueLength() const;

      private:
        Dbm& dbm_;
        int page_ = 0;
        int entry_ = 0;
        unsigned char copy_[2046];
        int keyLength_ = 0;
        int valueLength_ = 0;
    };

  private:
    struct Impl;
    Impl* impl_;
};
