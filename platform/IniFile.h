#pragma once
// The settings file: a Windows initialisation file read and written key by key,
// with the value rules of the Windows class library's INI-file class.

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A text that does not convert to the value asked for ("'%s' is not a valid ...").
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A settings file that cannot be written ("Unable to write to %s").
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whole 32-bit number: optional sign and decimal digits, or "0x"/"0X" and up to
// eight hexadecimal digits (taken as the 32-bit pattern, so 0xFFFFFFFF is -1).
// Blanks around the number are allowed; anything else fails.
bool TryStrToInt(const std::string& text, int32_t& value);
int32_t StrToIntDef(const std::string& text, int32_t def);
// Throws EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);

// Reads come from the file as it was when the object was made, plus this object's
// own writes. Every Write* goes to the disk before it returns (unless held by
// BeginUpdate): the file is saved whole (SaveFileContents: a temporary file renamed over
// the old one where the folder allows), and only the one key changes; every other line
// of the file stays as it was.
// Encodings: 8-bit files are taken byte for byte (a UTF-8 signature is kept); a file
// with a UTF-16 byte-order mark, as Windows tools save "Unicode", is read, its values
// handed out and taken in as 8-bit (Windows-1252) texts, and saved in UTF-16 again.
// The Unicode and file-name reads hand out what a UTF-16 file holds without loss.
class TIniFile {
public:
    explicit TIniFile(const std::string& fileName);  // a missing or unreadable file reads as empty
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Why a file that is there could not be read ("Permission denied"); empty when it
    // was read or is missing. Such a file is never written: every write throws.
    const std::string& ReadError() const { return readError_; }

    // Section and key names compare without regard to letter case.
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;

    // The text unchanged (blanks around it removed); def only when the key is absent.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    // As ReadString, as Unicode: a UTF-16 file's text as it stands, an 8-bit file's as
    // Windows-1252.
    QString ReadUnicodeString(const std::string& section, const std::string& ident, const QString& def) const;
    // A path, in the encoding of local file names (LocalFileName for 8-bit files).
    std::string ReadFileName(const std::string& section, const std::string& ident, const std::string& def) const;
    // def when the key is absent or its text is not a whole number.
    int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
    // Read as an integer with default 1 or 0; any whole number other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;

    // Throw EIniFileException "Unable to write to <file name>" when the file cannot be
    // written; the file and this object then stay as they were.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // A UTF-16 file takes the text as it stands; an 8-bit file as Windows-1252, '?' for
    // what that has no code for.
    void WriteUnicodeString(const std::string& section, const std::string& ident, const QString& value);
    void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    // Holds the Write* calls that follow in this object until UpdateFile, which saves
    // them all in one save: the file then has either all of them or none.
    void BeginUpdate();
    // Throws EIniFileException "Unable to write to <file name>" when the file cannot be
    // written; the held writes are then dropped and the file stays as it was.
    void UpdateFile();

private:
    enum class Encoding { Bytes, Utf16Le, Utf16Be };

    void Parse();
    const char* Stored(const std::string& section, const std::string& ident) const;  // nullptr: absent
    void WriteStored(const std::string& section, const std::string& ident, std::string stored);
    // Between the 8-bit texts of callers and the text as held (UTF-8 for UTF-16 files).
    std::string Inward(const std::string& text8) const;
    std::string Outward(const std::string& stored) const;
    std::string Encoded(const std::string& text) const;  // the file's bytes for a text

    std::string fileName_;
    std::string readError_;
    std::string text_;  // the file's text, as last read or written (UTF-16 files as UTF-8)
    Encoding encoding_ = Encoding::Bytes;
    bool holding_ = false;
    std::string savedText_;  // the text as saved, while writes are held
    struct Parsed;
    std::unique_ptr<Parsed> parsed_;
};
