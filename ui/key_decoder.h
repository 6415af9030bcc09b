#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// Turns the bytes a terminal sends into key codes. Pure: the caller reads the bytes and keeps
// the time. When bytes of an unfinished sequence are held (an Esc on its own, say) and no more
// arrive within escapeDelayMs, the caller calls expire() and the held bytes are resolved.
class KeyDecoder {
  public:
    static constexpr int escapeDelayMs = 25;

    // utf8: characters beyond ASCII come as UTF-8 and become unicodeKey codes; otherwise the
    // upper half is ISO 8859-1 and becomes PC bytes.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
    bool utf8() const { return utf8_; }

    void feed(const uint8_t* bytes, size_t count);
    void feed(const std::string& bytes) {
        feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // The next complete key, or 0 when none is ready.
    int next();
    bool hasKey() const { return !keys_.empty(); }
    // True when held bytes wait for the rest of their sequence.
    bool holding() const { return !pending_.empty(); }
    // No further byte came in time: the held bytes become their keys (a lone Esc, an
    // Alt-key), or are dropped when they are the start of a sequence no key ends.
    void expire();
    // The read that brought the held bytes ended with them and no further byte waits. A lone
    // Esc is then the Esc key at once: a terminal sends the whole of a key's sequence (and
    // Esc with the letter of an Alt-key) in one write. Held bytes of a longer unfinished
    // sequence still wait for the delay.
    void settle();

  private:
    enum class Step { Key, Drop, NeedMore };
    Step decode(size_t& used, int& key, bool final) const;
    Step decodeEscape(size_t& used, int& key, bool final) const;
    Step decodeCsi(size_t start, size_t& used, int& key) const;
    Step decodeSs3(size_t start, size_t& used, int& key) const;
    Step decodeUtf8(size_t& used, int& key, bool final) const;
    void run(bool final);
    char at(size_t i) const { return pending_[start_ + i]; }
    size_t available() const { return pending_.size() - start_; }

    bool utf8_;
    std::string pending_;
    size_t start_ = 0; // first byte of pending_ not yet decoded, while run() works
    std::deque<int> keys_;
};
