#pragma once
// The file a capture writes to, opened and written so that nothing another user plants
// redirects it and nothing that blocks holds up the thread that uses it for long.
//
// A path the user chose is appended to, and made when it does not exist; or replaced,
// when the user asked for that: emptied once it is open, then written as if appended to. In a folder that
// every user may write to (a sticky folder such as /tmp), where another user can plant a
// link or a file at any name, a symbolic link and another user's file are refused. A name
// the program made up is only ever created anew: an existing name, a link among them,
// fails with CaptureTarget::Exists, and the caller takes the next name.
//
// A named pipe that no program reads yet cannot be opened for writing without blocking:
// open() says so (NoReader) and the caller tries again later. Writes never wait longer
// than they are given: a pipe whose reader does not read takes nothing meanwhile.

#include <QString>

class CaptureTarget {
public:
    enum class Open {
        Append,           // a path the user chose
        CreateNew,        // a name of the program's
        AppendExisting,   // a pipe tried again once it has a reader: never made anew
        Replace,          // a path the user chose to replace: opened as Append; see truncate()
    };
    enum class Opened { Yes, NoReader };
    // Thrown by open() with CreateNew when the name is taken.
    struct Exists {};

    CaptureTarget() = default;
    ~CaptureTarget();
    CaptureTarget(const CaptureTarget &) = delete;
    CaptureTarget &operator=(const CaptureTarget &) = delete;

    // Throws FileError "Could not open <path>: <reason>".
    Opened open(const QString &path, Open how);
    bool isOpen() const;
    void close();

    // Writes what the target takes of `size` bytes within `waitMs`: the count, 0 when it
    // took nothing in that time. Throws FileError "<reason>" (the system's words) when the
    // write fails.
    qint64 write(const char *data, qint64 size, int waitMs);

    // Whether the path still names the open file: false once it was deleted, or moved
    // and something else (or nothing) took its name.
    bool stillAtPath() const;

    // Empties the open file (a pipe or a device has nothing to empty). Throws FileError
    // "<reason>" when the file cannot be emptied.
    void truncate();

private:
    QString _path;
#ifdef Q_OS_WIN
    void *_handle = nullptr;
#else
    int _fd = -1;
#endif
};
