/*
 * Holds an ini file in memory as a list of parsed lines and serves lookups and edits from it.
 * Public calls that touch the list take the mutex in Content, then call Refresh, which reads the
 * file again if its identity, size or times changed. Edits change the list and hand it to Store,
 * which rewrites the whole file; if that fails, the earlier list is put back so that memory still
 * matches the disk. Refresh and Store do not lock, so their caller must already hold the mutex.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/Convert.h"

namespace platform {

namespace {

enum class LineKind { Other, Section, Key };

// One line of the file as it stands, with what it means. Lines that are no
// section and no key (comments, blanks, junk) are kept and written back as
// they were.
struct Line {
  LineKind kind = LineKind::Other;
  std::string raw;
  std::string name;   // section or key name, trimmed
  std::string value;  // a key's value, trimmed and unquoted
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Values are trimmed and lose one pair of matching quotes around them, as the
// original's profile functions did.
std::string ValueOf(const std::string& text) {
  std::string value = Trim(text);
  // Blanks inside the quotes survive, which is how a value can keep leading or trailing ones. The
  // length test stops a lone quote from counting as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

// A line break inside a name or value would split the line and plant keys of
// its own in the file.
std::string OneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

// Splits at the first '=', so "a = b=c" is key "a" with value "b=c". A line that opens with '['
// but has no ']' stays Other even if it holds an '='. The carriage return is dropped from raw
// because Store adds the line end again.
Line Parse(std::string raw) {
  Line line;
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  line.raw = std::move(raw);
  std::string trimmed = Trim(line.raw);
  if (trimmed.empty() || trimmed[0] == ';') return line;
  if (trimmed[0] == '[') {
    size_t close = trimmed.find(']');
    if (close != std::string::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(trimmed.substr(1, close - 1));
    }
    return line;
  }
  size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return line;
  line.kind = LineKind::Key;
  line.name = Trim(trimmed.substr(0, equals));
  line.value = ValueOf(trimmed.substr(equals + 1));
  return line;
}

Line KeyLine(const std::string& key, const std::string& value) {
  Line line;
  line.kind = LineKind::Key;
  line.name = key;
  // Stored as a later read of the file would parse it, so reads from memory and from disk agree on
  // the value.
  line.value = ValueOf(value);
  line.raw = key + "=" + value;
  return line;
}

// The change time is compared too, since a program can set the modification time back but the
// system still moves the change time.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

struct IniFile::Content {
  std::mutex lock;
  std::vector<Line> lines;
  bool loaded = false;
  bool exists = false;
  // False when a file is there but could not be read: writing would then
  // replace what we never saw.
  bool readable = true;
  bool crlf = false;
  // The file last read or written is held open: while it is, no other file
  // can take its inode, so an unchanged inode, size and times mean unchanged
  // content even when another writer replaces the file quickly.
  int held = -1;
  struct stat seen {};
  bool writeFailed = false;

  // Returns false so that Store can record the failure and leave in one statement. The flag stays
  // set even if later writes succeed.
  bool Failed() {
    writeFailed = true;
    return false;
  }

  // Takes ownership of the descriptor and closes the one held before; -1 just lets go.
  void Hold(int fd) {
    if (held >= 0) close(held);
    held = fd;
  }

  // Gives the first section of that name, or lines.size() when there is none; callers test for
  // that value before using the index.
  size_t FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == LineKind::Section && SameName(lines[i].name, section)) return i;
    return lines.size();
  }

  // One past the last line of the section that starts at `header`.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
    return i;
  }

  const Line* FindKey(const std::string& section, const std::string& key) const {
    size_t header = FindSection(section);
    if (header == lines.size()) return nullptr;
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (lines[i].kind == LineKind::Key && SameName(lines[i].name, key)) return &lines[i];
    return nullptr;
  }

  std::vector<std::string> Keys(const std::string& section) const {
    std::vector<std::string> keys;
    size_t header = FindSection(section);
    if (header == lines.size()) return keys;
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
      if (lines[i].kind != LineKind::Key) continue;
      // A repeated key is listed once, in its first spelling, matching FindKey, which also stops
      // at the first one.
      bool seenBefore = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameName(k, lines[i].name); });
      if (!seenBefore) keys.push_back(lines[i].name);
    }
    return keys;
  }
};

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)), content_(std::make_unique<Content>()) {}

IniFile::~IniFile() { content_->Hold(-1); }

bool IniFile::WriteFailed() const {
  std::lock_guard<std::mutex> guard(content_->lock);
  return content_->writeFailed;
}

void IniFile::Refresh() const {
  Content& c = *content_;
  struct stat now {};
  if (stat(fileName_.c_str(), &now) != 0) {
    // Only these two errors mean there is no file, which leaves writing allowed. With any other
    // error the file may be there, so it is marked as existing but unreadable and Store will
    // refuse to replace it.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    if (c.loaded && !c.exists && c.readable == missing) return;
    c.lines.clear();
    c.Hold(-1);
    c.loaded = true;
    c.exists = !missing;
    c.readable = missing;
    return;
  }
  // The parsed lines are reused only while the descriptor is still held, because the comparison
  // relies on the inode not having been given to another file.
  if (c.loaded && c.exists && c.readable && c.held >= 0 && SameFile(now, c.seen)) return;

  c.lines.clear();
  c.loaded = true;
  c.exists = true;
  // Set back to true only after the whole file has been read, so each early return below leaves
  // the object reading as empty and refusing to write.
  c.readable = false;
  c.Hold(-1);
  int fd = open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The signature is taken before reading: a change during the read shows
  // as a difference next time.
  if (fstat(fd, &c.seen) != 0 || S_ISDIR(c.seen.st_mode)) {
    close(fd);
    return;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  c.Hold(fd);
  c.readable = true;
  size_t firstBreak = text.find('\n');
  // The first line break decides for the whole file: one with mixed endings is written back with
  // that single style.
  c.crlf = firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
  size_t start = 0;
  // A final break does not add an empty line: "a\nb" and "a\nb\n" both give two lines, and Store
  // ends both with a break.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    c.lines.push_back(Parse(text.substr(start, end - start)));
    start = end + 1;
  }
}

bool IniFile::Store() const {
  Content& c = *content_;
  if (c.exists && !c.readable) return c.Failed();
  std::string text;
  const char* lineEnd = c.crlf ? "\r\n" : "\n";
  for (const Line& line : c.lines) {
    text += line.raw;
    text += lineEnd;
  }
  AtomicFile file;
  if (!file.Open(fileName_) || !file.Write(text.data(), text.size())) return c.Failed();
  const int fd = file.CommitKeepOpen();
  if (fd < 0) return c.Failed();
  // The new content is already in place, so this still counts as success; without a signature to
  // compare, the next Refresh must read the file.
  if (fstat(fd, &c.seen) != 0) {
    close(fd);
    c.loaded = false;  // read it again next time
    return true;
  }
  c.Hold(fd);
  c.exists = true;
  c.readable = true;
  return true;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  std::lock_guard<std::mutex> guard(content_->lock);
  Refresh();
  const Line* line = content_->FindKey(section, key);
  return line ? line->value : defaultValue;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
  // A missing key reads as empty text, which is no number and so ends up as the default as well.
  return StrToIntDef(ReadString(section, key, ""), defaultValue);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue) const {
  std::string text = ReadString(section, key, "");
  double value = 0;
  if (TryStrToFloat(text, value)) return value;
  // Files written on a system with another separator carry '.'.
  const char separator = DecimalSeparator();
  // With ',' as separator, "1.5" is tried again as "1,5". Text that already has a ',' is not
  // retried, so "1.234,5" gives the default.
  if (separator != '.' && text.find(separator) == std::string::npos) {
    std::replace(text.begin(), text.end(), '.', separator);
    if (TryStrToFloat(text, value)) return value;
  }
  return defaultValue;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string sectionName = OneLine(section);
  const std::string keyName = OneLine(key);
  const std::string text = OneLine(value);
  Content& c = *content_;
  std::lock_guard<std::mutex> guard(c.lock);
  Refresh();

  // Copied after Refresh, so a rollback returns to what the file holds now.
  std::vector<Line> before = c.lines;
  size_t header = c.FindSection(sectionName);
  if (header == c.lines.size()) {
    // Sets the new section apart with one blank line, unless the file is empty or already ends
    // with one.
    if (!c.lines.empty() && !Trim(c.lines.back().raw).empty()) c.lines.push_back(Line{});
    Line headerLine;
    headerLine.kind = LineKind::Section;
    headerLine.name = sectionName;
    headerLine.raw = "[" + sectionName + "]";
    c.lines.push_back(headerLine);
    c.lines.push_back(KeyLine(keyName, text));
  } else {
    size_t end = c.SectionEnd(header);
    // Moves to just past the last key seen, so a new key lands before trailing blanks and
    // comments. For "[A]", "x=1", "", "[B]" it ends at index 2, ahead of the blank line.
    size_t insertAt = header + 1;
    bool replaced = false;
    for (size_t i = header + 1; i < end; ++i) {
      if (c.lines[i].kind != LineKind::Key) continue;
      insertAt = i + 1;
      if (SameName(c.lines[i].name, keyName)) {
        // Nothing to write when the file already reads back this value.
        if (c.lines[i].value == text && ValueOf(text) == text) return true;
        // Keeps the key's spelling from the file. Only the first match is replaced, which is the
        // one FindKey returns.
        c.lines[i] = KeyLine(c.lines[i].name, text);
        replaced = true;
        break;
      }
    }
    if (!replaced) c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), KeyLine(keyName, text));
  }
  if (Store()) return true;
  c.lines = std::move(before);
  return false;
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  return WriteString(section, key, IntToStr(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  // The text has 15 significant digits and the process separator, so the last bits of a double may
  // not survive a round trip.
  return WriteString(section, key, FloatToStr(value));
}

// Takes no lock here: ReadSection locks the mutex itself, and locking it twice on one thread is
// not allowed.
bool IniFile::SectionExists(const std::string& section) const {
  // As the original: a section counts only when it holds a key.
  return !ReadSection(section).empty();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::lock_guard<std::mutex> guard(content_->lock);
  Refresh();
  return content_->FindKey(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::lock_guard<std::mutex> guard(content_->lock);
  Refresh();
  return content_->Keys(section);
}

std::vector<std::string> IniFile::ReadSections() const {
  std::lock_guard<std::mutex> guard(content_->lock);
  Refresh();
  std::vector<std::string> sections;
  for (const Line& line : content_->lines) {
    if (line.kind != LineKind::Section) continue;
    bool seenBefore = std::any_of(sections.begin(), sections.end(), [&](const std::string& s) { return SameName(s, line.name); });
    if (!seenBefore) sections.push_back(line.name);
  }
  return sections;
}

std::vector<std::string> IniFile::ReadSectionValues(const std::string& section) const {
  std::lock_guard<std::mutex> guard(content_->lock);
  Refresh();
  std::vector<std::string> values;
  // FindKey cannot return null here, as the keys come from the same list under the same lock.
  for (const std::string& key : content_->Keys(section)) values.push_back(key + "=" + content_->FindKey(section, key)->value);
  return values;
}

bool IniFile::EraseSection(const std::string& section) {
  Content& c = *content_;
  std::lock_guard<std::mutex> guard(c.lock);
  Refresh();
  std::vector<Line> before = c.lines;
  bool changed = false;
  // Removes each section of that name, not just the first that reads would see. The search starts
  // over each time because erasing shifts the indexes.
  for (size_t header = c.FindSection(section); header < c.lines.size(); header = c.FindSection(section)) {
    c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(header),
                  c.lines.begin() + static_cast<std::ptrdiff_t>(c.SectionEnd(header)));
    changed = true;
  }
  if (!changed || Store()) return true;
  c.lines = std::move(before);
  return false;
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
  Content& c = *content_;
  std::lock_guard<std::mutex> guard(c.lock);
  Refresh();
  size_t header = c.FindSection(section);
  if (header == c.lines.size()) return true;
  // A full copy is needed for the rollback, because remove_if moves lines over one another.
  std::vector<Line> before = c.lines;
  size_t end = c.SectionEnd(header);
  auto first = c.lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
  auto last = c.lines.begin() + static_cast<std::ptrdiff_t>(end);
  // Drops all duplicates of the key within the first matching section; otherwise a later one would
  // become the value that reads return. The other lines keep their order.
  auto kept = std::remove_if(first, last, [&](const Line& line) { return line.kind == LineKind::Key && SameName(line.name, key); });
  if (kept == last) return true;
  c.lines.erase(kept, last);
  if (Store()) return true;
  c.lines = std::move(before);
  return false;
}

}  // namespace platform
