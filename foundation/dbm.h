#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Persistent key/value store in <base>.dir (the trie of key bits) and <base>.pag
// (2048-byte pages). Keys and values are byte strings of at most 255 bytes.
// Failed file operations and damaged files are reported by the result; nothing here throws.
class Dbm {
  public:
    static constexpr int maxDatum = 255;

    Dbm();
    ~Dbm(); // closes
    Dbm(const Dbm&) = delete;
    Dbm& operator=(const Dbm&) = delete;

    // Both close a database that is still open first; the files are created 0600. Create
    // removes an old .dir first, so that no kill can leave it beside the new page file.
    bool create(const char* base);
    bool open(const char* base);
    bool isOpen() const;
    // The value points into the page buffer and stays valid until the next operation.
    // value and valueLength may be null when only presence matters.
    bool fetch(const void* key, int keyLength, const void** value, int* valueLength);
    // False for a key or value over 255 bytes, on an I/O failure, on a damaged page, when the
    // page limit is reached, or when the key cannot be told from a stored one by its bits
    // (they differ only in trailing zero bytes) and their page is full.
    bool store(const void* key, int keyLength, const void* value, int valueLength);
    bool remove(const void* key, int keyLength); // false when absent or on an I/O failure
    // Writes the pages still in memory and then replaces the .dir, so that after a kill at any
    // point the files hold at least everything of the last Close. False when a page or the .dir
    // failed to write, or the page file was cut short underneath; unless every page was written
    // the old .dir stays.
    bool close();

    // Removes the .dir temporaries a killed Close left beside base. Only for a caller that knows
    // no other process has the database open.
    static void removeStaleTemporaries(const char* base);

    // Walks all entries in page order. It copies each page's entries when it enters the page,
    // so the current key and value stay valid while the database changes.
    class Iterator {
      public:
        explicit Iterator(Dbm& dbm); // positioned on the first entry
        void first();
        bool atEnd() const;
        // True when the walk stopped early on a page that could not be read or is damaged.
        bool failed() const { return failed_; }
        void next();
        const unsigned char* key() const;
        int keyLength() const;
        const unsigned char* value() const;
        int valueLength() const;

      private:
        void enterPage(int page);

        Dbm& dbm_;
        int page_ = 0;
        int entry_ = 0; // offset of the current entry in copy_
        int used_ = 0;  // bytes of entries in copy_
        bool done_ = true;
        bool failed_ = false;
        unsigned char copy_[2046];
        int keyLength_ = 0;
        int valueLength_ = 0;
    };

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
