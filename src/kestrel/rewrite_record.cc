// The rewrite record's text, written and read back, and the record file made
// new beside the file being rewritten.
#include "kestrel/rewrite_record.h"

#include <charconv>
#include <memory>
#include <vector>

#include "base/file.h"
#include "base/out_file.h"
#include "base/stream_read.h"

namespace zu::kestrel {

namespace {

constexpr std::string_view kFirstLine = "kestrel rewrite record 1";

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi << 4 | lo);
  }
  return out;
}

// A decimal number that takes up the whole of `text`.
template <typename T>
bool number(std::string_view text, T& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The fields of `line` after `key` and a blank, split at blanks.
std::optional<std::vector<std::string_view>> fields(std::string_view line, std::string_view key, size_t count) {
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return std::nullopt;
  std::vector<std::string_view> out;
  std::string_view rest = line.substr(key.size() + 1);
  for (;;) {
    const size_t blank = rest.find(' ');
    out.push_back(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest = rest.substr(blank + 1);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

}  // namespace

std::string recordPath(const std::string& file) { return file + std::string(kRecordSuffix); }

std::string encodeRecord(const rewriteRecord& rec) {
  std::string out(kFirstLine);
  out += "\nfile " + std::to_string(rec.device) + " " + std::to_string(rec.index) + " " + std::to_string(rec.size);
  out += "\nold " + hex(rec.oldID);
  out += "\nnew " + hex(rec.newID);
  out += "\nsignature " + std::to_string(rec.signature.start) + " " + std::to_string(rec.signature.end) + "\n";
  return out;
}

base::Result<rewriteRecord> decodeRecord(std::string_view text) {
  const base::Error bad = base::Error::New("not a rewrite record");
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return bad;  // every line ends in a line feed
    lines.push_back(text.substr(0, nl));
    text = text.substr(nl + 1);
  }
  if (lines.size() != 5 || lines[0] != kFirstLine) return bad;
  rewriteRecord rec;
  auto file = fields(lines[1], "file", 3);
  auto oldID = fields(lines[2], "old", 1);
  auto newID = fields(lines[3], "new", 1);
  auto sig = fields(lines[4], "signature", 2);
  if (!file || !oldID || !newID || !sig) return bad;
  std::optional<std::string> oldBytes = unhex((*oldID)[0]), newBytes = unhex((*newID)[0]);
  if (!oldBytes || !newBytes) return bad;
  rec.oldID = std::move(*oldBytes);
  rec.newID = std::move(*newBytes);
  if (!number((*file)[0], rec.device) || !number((*file)[1], rec.index) || !number((*file)[2], rec.size) ||
      !number((*sig)[0], rec.signature.start) || !number((*sig)[1], rec.signature.end)) {
    return bad;
  }
  if (rec.size < 0 || rec.signature.start < 0 || rec.signature.end < rec.signature.start) return bad;
  return rec;
}

base::Result<std::optional<storedRecord>> readRecord(const std::string& path) {
  base::Result<std::unique_ptr<base::File>> f = base::File::OpenRegularNoFollow(path);
  if (!f.ok()) {
    if (f.error().Is(base::FileNotFound())) return std::optional<storedRecord>();
    return f.error();
  }
  base::Result<std::string> owner = f.value()->Owner();
  if (!owner.ok()) return owner.error();
  // One byte more than a record may hold tells one that is too long.
  std::string bytes(kMaxRecordBytes + 1, '\0');
  base::IoResult got = base::ReadFull(*f.value(), bytes);
  if (got.err && !got.err.Is(base::Eof()) && !got.err.Is(base::UnexpectedEof())) return got.err;
  if (got.n > kMaxRecordBytes) return base::Error::New(path + ": longer than a rewrite record");
  bytes.resize(got.n);
  (void)f.value()->Close();  // only read from
  return std::optional<storedRecord>(storedRecord{std::move(bytes), std::move(owner.value())});
}

base::Result<bool> writeRecord(const std::string& path, const rewriteRecord& rec, bool sync) {
  base::Result<std::unique_ptr<base::File>> f = base::File::CreateNew(path);
  if (!f.ok()) return false;
  base::Error err;
  const std::string text = encodeRecord(rec);
  base::IoResult put = f.value()->WriteAt(text, 0);
  if (put.err) {
    err = put.err;
  } else if (put.n != text.size()) {
    err = base::Error::New("write " + path + ": short write");
  } else if (sync) {
    err = f.value()->Sync();
  }
  if (base::Error closed = f.value()->Close(); !err) err = closed;
  if (!err && sync) err = base::SyncDirectoryOf(path);
  if (!err) return true;
  (void)base::RemoveFile(path);  // the failure to report is the first one
  return err;
}

}  // namespace zu::kestrel
