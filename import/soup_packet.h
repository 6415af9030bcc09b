#pragma once
#include <string>
#include <vector>

#include "import/file_io.h"
#include "import/import_log.h"
#include "import/message_split.h"

// One message area of a SOUP packet, from its line in the AREAS file.
struct PacketArea {
    std::string name;     // the area name: the newsgroup of a news area
    std::string file;     // path of the message file inside the packet
    MessageFormat format; // from the first encoding letter
    bool mail = false;    // private mail (goes to INBOX) rather than news
};

// Reads DIR/AREAS and finds each area's message file in DIR (its name in any letter case).
// An area whose line is damaged, whose file name would leave the packet, whose file is missing
// or whose format is not understood gets a warning naming AREAS and the line, and is left out.
// False only when the packet has no readable AREAS file.
bool readPacketAreas(const std::string& dir, ImportLog& log, std::vector<PacketArea>& areas,
                     std::string& error);

// A private temporary directory $TMPDIR/kelp-import.XXXXXX, removed with everything in it when
// the object goes. A lock file inside it is held for the object's life, so that a later run can
// tell the directory of a run that was killed from one in use.
class TempDirectory {
  public:
    TempDirectory() = default;
    TempDirectory(TempDirectory&& other) noexcept
        : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
        other.path_.clear();
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();
    bool create(std::string& error);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    UniqueFd lock_;
};

// Removes the temporary directories that runs killed before they could remove them left in
// $TMPDIR: ours whose lock no run holds (and, from versions without the lock, those over a day
// old).
void removeStaleTempDirectories() noexcept;

// True when the file starts like a zip archive.
bool isZipFile(const std::string& path);
// Unpacks a zip packet into dir with unzip, run as a child with an argument vector. unzip keeps
// every name inside dir and refuses to write through a link it made; when it skipped entries
// (a damaged archive) what it could unpack is used, with a warning.
bool unpackZip(const std::string& zip, const std::string& dir, ImportLog& log, std::string& error);
