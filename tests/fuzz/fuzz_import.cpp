// Feeds any bytes to the importer's parsers: the first byte picks the message-file format, the
// rest is the file. Every message found goes through the header scanner, the mail record builder
// and key, and the index encoder and decoder, as an import would take it; the bytes are also
// walked as a mail folder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/index_file.h"
#include "import/mail_keys.h"
#include "import/mailbox.h"
#include "import/message_header.h"
#include "import/message_split.h"
#include "import/news_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const MessageFormat formats[] = {MessageFormat::Rnews, MessageFormat::Mbox,
                                            MessageFormat::Mmdf, MessageFormat::Binary,
                                            MessageFormat::Single};
    MessageFormat format = formats[data[0] % 5];
    std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    ImportLog log(false);
    std::vector<RawMessage> messages;
    splitMessages(file, format, "fuzz", log, messages);
    std::string scratch, encoded, record, keyScratch;
    MailKeySet keys;
    std::vector<std::string_view> names;
    IndexEncoder encoder;
    std::vector<IndexEntry> written;
    for (const RawMessage& raw : messages) {
        std::string_view text = cleanMessageText(raw.text, format, scratch);
        MessageHeader header;
        std::string reason;
        if (!scanMessageHeader(text, header, reason)) continue;
        record.clear();
        mailRecordText(text, header, 'N', data[0] & 8, record);
        keys.insert(mailKey(text, header, keyScratch));
        splitNewsgroups(header.newsgroups, names);
        IndexEntry entry;
        entry.subject = header.subject;
        entry.author = header.from;
        entry.messageId = header.messageId;
        indexReferences(header.references, entry.references);
        encoder.encode(entry, encoded);
        written.push_back(std::move(entry));
    }
    // What is encoded decodes to the same texts, cut to the line limits.
    DecodedIndex index;
    decodeIndex(std::string(8, '\0') + encoded, index);
    if (index.entries.size() != written.size()) __builtin_trap();
    for (size_t i = 0; i < written.size(); ++i) {
        const IndexEntry& a = written[i];
        const IndexEntry& b = index.entries[i];
        if (b.subject != a.subject.substr(0, indexTextLimit) ||
            b.author != a.author.substr(0, indexTextLimit) ||
            b.messageId != a.messageId.substr(0, indexTextLimit) ||
            b.references != a.references.substr(0, indexReferencesLimit))
            __builtin_trap();
    }
    // The index decoder also takes any bytes, and so does the walk over a folder's records.
    decodeIndex(file, index);
    int fd = memfd_create("fuzz-folder", MFD_CLOEXEC);
    if (fd >= 0) {
        if (write(fd, file.data(), file.size()) == ssize_t(file.size())) {
            uint64_t end = 0;
            bool torn = false;
            std::string error;
            if (learnFolderKeys(fd, file.size(), keys, end, torn, error) && end > file.size())
                __builtin_trap();
        }
        close(fd);
    }
    return 0;
}
