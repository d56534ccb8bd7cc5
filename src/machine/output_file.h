// The one way the programs of this project write a file.
//
// - A regular file (or nothing) at the target is replaced atomically: the bytes go into a
//   temporary created exclusively beside it (O_EXCL | O_NOFOLLOW, so never through a planted
//   symlink), renamed over the target when complete. A failed or interrupted write leaves what
//   was there. Only a file the user may open for writing is replaced, and the replacement keeps
//   its owner, group, permissions and access control list; one with hard links, which a
//   replacement would part, or whose owner the process cannot give it, is refused, saying why.
// - A target that is not a regular file (a device, a FIFO, standard output as /dev/stdout) is
//   written into directly and never replaced; a FIFO the user named waits
//   for its reader until SetOutputWaitCancel's test says the run is to end.
// - A symlink as the target: a path the user named (OpenNamed) is opened by the kernel, which
//   follows it as for any program (fs.protected_symlinks holds), and what it names is written
//   by the rules above; a name inside a folder the program fills (OpenInFolder) never follows
//   one: the link itself is replaced. A device or FIFO found there is refused.
// - The temporaries of a run that was killed (their process is gone) are removed when the
//   target's folder is next written.
//
// Every failure is kept as one message, "cannot write PATH: REASON", with the system's reason.
// Not thread-safe per object; separate objects may be used on separate threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct stat;

// A folder the program fills with files of its own naming (a recording, decoded frames, the
// data set). The folder's own path is the user's: a symlink to a folder is followed.
class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // Creates the folder (and its parents) when missing and `create`, then holds it open.
    bool Open(const std::string& path, bool create = true);
    // An exclusive lock on the folder for the life of this object (or until the process
    // ends): false at once, with Error() set, when another process holds it.
    bool Lock();
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

class OutputFile {
public:
    enum class Publish {
        WhenCommitted,  // the target shows the old content until Commit (pictures, data)
        AtOnce,         // the new, empty file replaces the target at open and grows in place
                        // (logs, a recording's audio.wav, whose header keeps up as it grows)
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // An open file that was not committed is abandoned.
    ~OutputFile();

    // A path the user named (a command-line output, KELVAS5_DIAG).
    bool OpenNamed(const std::string& path, Publish publish = Publish::WhenCommitted);
    // NAME (no slash) in a folder the program fills.
    bool OpenInFolder(const OutputFolder& folder, const std::string& name,
                      Publish publish = Publish::WhenCommitted);

    // Buffered; false (and every later call false) once anything failed.
    bool Write(const void* data, size_t size);
    // Only where the file is this object's own (a replaced regular file): the target cannot
    // be rewritten in place when it is a device, a FIFO or standard output.
    bool Seekable() const { return own_file_; }
    // Writes at OFFSET without moving the position (a header kept up to date). Seekable only.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    // lseek semantics (SEEK_SET, SEEK_CUR, SEEK_END); -1 on failure. Seekable only.
    int64_t Seek(int64_t offset, int whence);
    // Reads back from the position (a muxer moving its index to the front); bytes read, 0 at
    // the end, -1 on failure. Seekable only.
    int64_t Read(void* data, size_t size);
    // Cuts the file to SIZE bytes, also after a failed write (what it left goes, and what was
    // still buffered). Seekable only.
    bool Truncate(uint64_t size);
    // Writes out the buffer (the data is then in the file, for a reader or a crash).
    bool Flush();

    // Flushes, closes and renames the temporary over the target. False with Error() set; the
    // temporary is then removed and the target left as it was.
    bool Commit();
    // Closes; a temporary not yet renamed is removed. A direct target keeps what was written.
    void Abandon();
    // As Abandon, and a file of ours already under the target's name (Publish::AtOnce) is
    // removed too (a recording that never began).
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    // REPLACED: the regular file at the target, whose owner and permissions are kept.
    bool Open(int dir_fd, const std::string& name, const struct stat* replaced, Publish publish);
    bool FlushBuffer();
    bool Fail(int error_number);
    bool FailWith(const std::string& reason);
    void Reset();

    int fd_ = -1;
    int dir_fd_ = -1;           // the folder of the temporary, owned
    bool own_file_ = false;     // a regular file of ours (temporary or published)
    bool published_ = false;    // the temporary already carries the target's name
    std::string temp_name_;     // the temporary, in dir_fd_
    std::string target_name_;   // the target's name, in dir_fd_
    std::string made_name_;     // an empty file made through a link to a missing target
    std::string replaced_acl_;  // the replaced file's access control list, kept
    std::string path_;          // as the caller named it, for messages
    std::string error_;
    std::vector<uint8_t> buffer_;
};

// What ends the wait for a FIFO's reader (the run asked to end); nullptr: nothing.
void SetOutputWaitCancel(bool (*cancelled)());

// Whole files in one call; false with *error set ("cannot write PATH: REASON").
bool WriteNamedFile(const std::string& path, const void* data, size_t size, std::string* error);
bool WriteFileInFolder(const OutputFolder& folder, const std::string& name, const void* data,
                       size_t size, std::string* error);
