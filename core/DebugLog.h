#pragma once
// The program's one log: bare texts written back to back into "TARV2fsx.log".

#include <string>

class DebugLog {
public:
    DebugLog() = default;
    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Creates (or empties) the file and holds it exclusively until Close.
    // A file that cannot be created or locked leaves the log closed: entries are then lost.
    bool Create(const std::string& path = "TARV2fsx.log");
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Writes the text at once, unchanged; a failed write is not reported.
    void Write(const std::string& text);

private:
    int fd_ = -1;
};
