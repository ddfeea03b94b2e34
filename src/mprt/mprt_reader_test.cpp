/*
 * Builds MPRT files byte by byte and checks what the reader makes of them, down to the bits of its
 * floats. Most tests parse the bytes straight from memory. The file tests write such bytes to a
 * scratch directory, read them back through an open file, and largely use the in-memory result as
 * the reference. Some of them first read a few leading bytes themselves and hand these over as the
 * head, which must be exactly what was taken from the file. The last tests hold the records and
 * streaming forms to the same entries and errors as the list.
 */
#include "mprt_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "faulty_file_system.hpp"
#include "mprt_builder.hpp"
#include "scratch_dir.hpp"

namespace orvane {
namespace {

using namespace testing_support;
using skald::IoErrorKind;

// Comparing the patterns instead of the floats lets a NaN equal itself and tells -0.0 from 0.0;
// with == both would go the other way.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Parses through a view, without copying the vector first, so `bytes` has to live until the call
// returns. The result is used after that, which works because the entries own their names.
skald::IoResult<MprtFile> parse(const Bytes& bytes) {
  return parse_mprt_bytes(std::as_bytes(std::span(bytes)));
}

// Turns the floats into integers so that whole arrays can be compared with == and still count two
// identical NaNs as equal.
template <std::size_t N>
std::array<std::uint32_t, N> bit_patterns(const std::array<float, N>& values) {
  // Starts uninitialised; the loop below fills all N elements before the array is read.
  std::array<std::uint32_t, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = bits(values[i]);
  return out;
}

// Whether `got` holds the same entries as `want`, bit for bit.
::testing::AssertionResult same_entries(const MprtFile& got, const MprtFile& want) {
  // The sizes have to match first: the loop runs over `want` and uses the same index in `got`,
  // which would otherwise run past its end.
  if (got.entries.size() != want.entries.size())
    return ::testing::AssertionFailure() << got.entries.size() << " entries, not " << want.entries.size();
  for (std::size_t i = 0; i < want.entries.size(); ++i) {
    const MprtEntry& g = got.entries[i];
    const MprtEntry& w = want.entries[i];
    if (g.model_path != w.model_path || bit_patterns(g.position) != bit_patterns(w.position) ||
        bit_patterns(g.rotation) != bit_patterns(w.rotation) ||
        bit_patterns(g.scale) != bit_patterns(w.scale))
      return ::testing::AssertionFailure() << "entry " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// The size adds up as 12 for the header, 5 for the name and its zero byte, 12 for the position, 12
// for the angles and 4 for the scale. Floats are stored low byte first, so 00 00 80 3F is
// 0x3F800000, which is 1.
TEST(MprtReaderTest, ReadsTheFortyFiveByteExample) {
  const Bytes bytes = {
      'm',  'p',  'r',  't',  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // header, one entry
      'r',  'o',  'c',  'k',  0x00,                                            // name
      0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  // position 1, 2, 3
      0x00, 0x00, 0xB4, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // angles 90, 0, 0
      0x00, 0x00, 0x00, 0x40,                                                  // scale 2
  };
  ASSERT_EQ(bytes.size(), 45u);
  auto file = parse(bytes);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->entries.size(), 1u);
  const MprtEntry& e = file->entries[0];
  // The stored name is used twice, as directory and as file stem, so "rock" alone yields the whole
  // path.
  EXPECT_EQ(e.model_path, "rock/rock_LOD0.vorn");
  EXPECT_EQ(e.position, (std::array<float, 3>{1, 2, 3}));
  // The quaternion is in x, y, z, w order. 90 degrees about X has a half angle of 45, so x is sin
  // 45 and w is cos 45, both 0.70710677, while y and z stay zero.
  EXPECT_EQ(bits(e.rotation[0]), 0x3F3504F3u);  // 0.70710677
  EXPECT_EQ(bits(e.rotation[1]), 0u);
  EXPECT_EQ(bits(e.rotation[2]), 0u);
  EXPECT_EQ(bits(e.rotation[3]), 0x3F3504F3u);
  // The file stores one scale; the entry repeats it for the three axes.
  EXPECT_EQ(e.scale, (std::array<float, 3>{2, 2, 2}));
}

// A file fails exactly as its bytes in memory do: the same kind, the same
// detail.
TEST(MprtReaderTest, MalformedFilesFailWithTheirKind) {
  // Takes `head` by value, so appending changes only the copy and `one_entry` can be reused in
  // several cases.
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  Bytes one_entry;
  put_entry(one_entry, {"rock"});
  auto named = [&](std::uint32_t count, const std::string& name) {
    Bytes b = mprt_header(count);
    put_entry(b, {name});
    return b;
  };
  Bytes twelve = mprt_header(0);
  Bytes cut = with(mprt_header(1), one_entry);
  // Drops the last byte of the scale, leaving 44 of 45 bytes: the name and six floats are whole
  // and only the seventh is short.
  cut.pop_back();
  struct Case {
    const char* what;
    Bytes bytes;
    IoErrorKind kind;
  };
  // The upper-case case carries a valid entry, so only its magic can be at fault, and the other
  // bad magic has a count of zero, so the magic must be checked even when there are no entries.
  // The count of 2^32-1 has to end as unexpected_eof after three entries; reserving space for the
  // claimed count would fail in another way.
  const Case cases[] = {
      {"empty file", {}, IoErrorKind::unexpected_eof},
      {"eleven bytes", Bytes(twelve.begin(), twelve.end() - 1), IoErrorKind::unexpected_eof},
      {"upper-case magic", with({'M', 'P', 'R', 'T', 0, 0, 0, 0, 1, 0, 0, 0}, one_entry),
       IoErrorKind::invalid_data},
      {"other magic", with({'m', 'p', 'r', 'x', 0, 0, 0, 0, 0, 0, 0, 0}, {}), IoErrorKind::invalid_data},
      {"count above entries", with(mprt_header(2), one_entry), IoErrorKind::unexpected_eof},
      {"count 2^32-1, three entries",
       with(with(with(mprt_header(0xFFFFFFFF), one_entry), one_entry), one_entry),
       IoErrorKind::unexpected_eof},
      {"name without zero byte", with(mprt_header(1), {'r', 'o', 'c'}), IoErrorKind::unexpected_eof},
      {"entry cut in the scale", cut, IoErrorKind::unexpected_eof},
      {"byte 0xFF", named(1, "\xFF"), IoErrorKind::invalid_data},
      {"overlong form", named(1, "a\xC0\x80"), IoErrorKind::invalid_data},
      {"surrogate", named(1, "\xED\xA0\x80"), IoErrorKind::invalid_data},
      {"above U+10FFFF", named(1, "\xF4\x90\x80\x80"), IoErrorKind::invalid_data},
      {"truncated sequence", named(1, "ab\xE2\x82"), IoErrorKind::invalid_data},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    auto file = parse(c.bytes);
    ASSERT_FALSE(file) << c.what;
    EXPECT_EQ(file.error().kind, c.kind) << c.what << ": " << file.error().message();
    write_file(dir / "input.mprt", c.bytes);
    auto from_disk = read_mprt_file(dir / "input.mprt");
    ASSERT_FALSE(from_disk) << c.what;
    // Compares the whole error and not just its kind, so a detail that differs between the two
    // routes is caught as well.
    EXPECT_EQ(from_disk.error(), file.error()) << c.what << ": " << from_disk.error().message();
  }
}

TEST(MprtReaderTest, InvalidUtf8ReportsItsOffset) {
  Bytes bytes = mprt_header(2);
  put_entry(bytes, {"fine"});
  put_entry(bytes, {"ok\xFFno"});
  auto file = parse(bytes);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, IoErrorKind::invalid_data);
  // The offset counts from the start of the name and the entry index from zero. The bad byte
  // follows "ok", so it is byte 2 of entry 1, although it sits at offset 47 of the file: 12 for
  // the header, 33 for the first entry, then 2.
  EXPECT_NE(file.error().detail.find("byte 2"), std::string::npos) << file.error().detail;
  EXPECT_NE(file.error().detail.find("entry 1"), std::string::npos) << file.error().detail;
}

TEST(MprtReaderTest, ZeroEntriesIgnoreWhateverFollows) {
  Bytes exact = mprt_header(0);
  Bytes trailing = mprt_header(0);
  // Read as an entry, these bytes would give the name FF FE 'x', which is not valid UTF-8, so
  // success shows that they were left alone.
  trailing.insert(trailing.end(), {0xFF, 0xFE, 'x', 0});
  for (const Bytes& b : {exact, trailing}) {
    auto file = parse(b);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(file->entries.empty());
  }
}

TEST(MprtReaderTest, UnreadHeaderBytesAndTrailingBytesChangeNothing) {
  const std::vector<RawEntry> entries = {{"a", 1, 2, 3, 10, 20, 30, 4}, {"b", -1, -2, -3, 0, 0, 0, 1}};
  auto expected = parse(mprt_bytes(entries));
  ASSERT_TRUE(expected);
  // These values go into header bytes 4 to 7, between the magic and the count.
  for (std::uint32_t unread : {0x00000000u, 0xFFFFFFFFu, 0x12345678u}) {
    Bytes b = mprt_header(2, unread);
    for (const RawEntry& e : entries) put_entry(b, e);
    // There is no zero byte in this tail, so trying to read a third entry would end in
    // unexpected_eof.
    b.insert(b.end(), {'j', 'u', 'n', 'k'});
    auto file = parse(b);
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_EQ(file->entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(file->entries[i].model_path, expected->entries[i].model_path);
      EXPECT_EQ(file->entries[i].position, expected->entries[i].position);
      EXPECT_EQ(file->entries[i].scale, expected->entries[i].scale);
    }
  }
}

// The entries keep their own copies of the names: the bytes are gone before
// the names are looked at.
TEST(MprtReaderTest, NamesAreCopiedUnchangedIntoBothPlaces) {
  // Covers the empty name, spaces, dots and a slash, which are not treated specially, UTF-8
  // sequences of two, three and four bytes, and names far longer than usual. The last one puts a
  // four-byte character right at the end of 200000 letters.
  const std::string names[] = {"",
                               "rock",
                               "big rock",
                               "tree.lod",
                               "props/crate",
                               "\xC3\xA9t\xC3\xA9 \xE6\x9C\xA8",
                               std::string(5000, 'n'),
                               std::string(200000, 'q').append("\xF0\x9F\x8C\xB2")};
  std::vector<RawEntry> entries;
  for (const std::string& n : names) entries.push_back({n});
  auto file = parse(mprt_bytes(entries));
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->entries.size(), std::size(names));
  // An empty name is allowed and leaves just the fixed parts of the path.
  EXPECT_EQ(file->entries[0].model_path, "/_LOD0.vorn");
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(file->entries[i].model_path, names[i] + "/" + names[i] + "_LOD0.vorn") << i;
}

// Many entries of varied lengths, so that names and numbers straddle the
// read buffer's boundaries at every possible offset; the file gives what
// its bytes in memory give.
TEST(MprtReaderFileTest, EntriesAcrossBufferBoundariesKeepEveryField) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 20000; ++i) {
    RawEntry e;
    // The letters vary the record length so that the buffer ends fall in different fields, and the
    // appended number makes the names distinct, so a lost or swapped entry shows.
    e.name =
        std::string(static_cast<std::size_t>(i % 61), static_cast<char>('a' + i % 26)) + std::to_string(i);
    e.px = static_cast<float>(i);
    e.py = -0.5f * static_cast<float>(i);
    e.pz = 1e30f;
    e.ax = static_cast<float>(i % 360);
    e.scale = 0.25f * static_cast<float>(i % 7);
    entries.push_back(e);
  }
  const Bytes bytes = mprt_bytes(entries);
  // Makes sure that the file really spans many buffers; with fewer or shorter entries the test
  // could pass without crossing a boundary.
  ASSERT_GT(bytes.size(), 10 * kMprtReadBufferSize);
  ScratchDir dir;
  write_file(dir / "input.mprt", bytes);
  auto file = read_mprt_file(dir / "input.mprt");
  ASSERT_TRUE(file) << file.error().message();
  auto in_memory = parse(bytes);
  ASSERT_TRUE(in_memory) << in_memory.error().message();
  EXPECT_TRUE(same_entries(*file, *in_memory));
  ASSERT_EQ(file->entries.size(), entries.size());
  // Agreement between file and memory would not reveal a mistake common to both, so the fields are
  // also checked against the values that were written.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MprtEntry& got = file->entries[i];
    const RawEntry& want = entries[i];
    ASSERT_EQ(got.model_path, want.name + "/" + want.name + "_LOD0.vorn") << i;
    ASSERT_EQ(got.position, (std::array<float, 3>{want.px, want.py, want.pz})) << i;
    ASSERT_EQ(got.scale, (std::array<float, 3>{want.scale, want.scale, want.scale})) << i;
  }
  // The angle of entry 90 is 90 degrees about X.
  EXPECT_EQ(bits(file->entries[90].rotation[0]), 0x3F3504F3u);
}

// A caller that looked at the first bytes itself (vorn-dump telling the
// formats apart) reads on from the same open file, and may keep the angles.
TEST(MprtReaderFileTest, ReadsOnAfterTheBytesAlreadyReadAndKeepsTheAngles) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    // The -0.0 and the NaN show that the angles are kept as stored: a round trip through the
    // quaternion would lose them. The first angle runs up to 4999 and must not be reduced to one
    // turn.
    entries.push_back({std::string(static_cast<std::size_t>(i % 40), 'm'), 1, 2, 3, static_cast<float>(i),
                       -0.0f, std::nanf(""), 1});
  }
  const Bytes bytes = mprt_bytes(entries);
  ScratchDir dir;
  write_file(dir / "input.mprt", bytes);
  // Zero leaves everything to the reader and 4 covers just the magic. 100 ends inside an entry:
  // with names of 0, 1 and 2 letters the first three entries end at bytes 41, 71 and 102, so the
  // head holds half of the third one's scale.
  for (std::size_t head_size : {std::size_t{0}, std::size_t{4}, std::size_t{100}}) {
    auto input = skald::InputFile::open(dir / "input.mprt");
    ASSERT_TRUE(input);
    std::vector<std::byte> head(head_size);
    ASSERT_EQ(input->read_some(head).value_or(0), head_size);
    std::vector<float> angles;
    // The file position is already past `head`, so the reader has to take these bytes first and
    // then continue from the file; leaving them out would shift all that follows.
    auto file = read_mprt_file(*input, head, &angles);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(same_entries(*file, parse(bytes).value())) << head_size;
    // The angles lie in one flat list, three per entry, so those of entry i start at 3 * i.
    ASSERT_EQ(angles.size(), 3 * entries.size()) << head_size;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ASSERT_EQ(bits(angles[3 * i]), bits(entries[i].ax)) << i;
      ASSERT_EQ(bits(angles[3 * i + 1]), bits(entries[i].ay)) << i;
      ASSERT_EQ(bits(angles[3 * i + 2]), bits(entries[i].az)) << i;
    }
  }
}

TEST(MprtReaderTest, AnglesBecomeTheQuaternion) {
  const float nan = std::nanf("");
  // A NaN and an infinity in the angles are accepted as data and are not reported as invalid_data.
  const std::vector<RawEntry> entries = {
      {"full turn", 0, 0, 0, 360, 0, 0, 1},
      {"nan", 0, 0, 0, 0, nan, 0, 1},
      {"inf", 0, 0, 0, 0, 0, -INFINITY, 1},
  };
  auto file = parse(mprt_bytes(entries));
  ASSERT_TRUE(file) << file.error().message();
  const auto& turn = file->entries[0].rotation;
  // The half angle of 360 degrees is pi, and the nearest float lies slightly above it, so the sine
  // is a tiny negative number and the cosine is -1. The result is not tidied to 0, 0, 0, 1, though
  // that is the same rotation.
  EXPECT_EQ(bits(turn[0]), bits(-8.742278e-8f));
  EXPECT_EQ(bits(turn[1]), 0u);
  EXPECT_EQ(bits(turn[2]), 0u);
  EXPECT_EQ(bits(turn[3]), bits(-1.0f));
  // The sine and cosine of an infinity are NaN too, and one such angle spoils all four components,
  // not only its own axis.
  for (int i : {1, 2})
    for (float c : file->entries[i].rotation) EXPECT_TRUE(std::isnan(c)) << i;
}

TEST(MprtReaderFileTest, OpenAndReadFailuresReturnTheSystemError) {
  ScratchDir dir;
  auto missing = read_mprt_file(dir / "missing.mprt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::system);
  EXPECT_EQ(missing.error().code, static_cast<std::uint32_t>(ENOENT));

  const auto path = dir / "input.mprt";
  // 5000 entries of 34 bytes and the header make 170012 bytes, more than two read buffers, so a
  // second read is bound to happen.
  std::vector<RawEntry> entries(5000, RawEntry{"crate"});
  write_file(path, mprt_bytes(entries));
  {
    FaultyFileSystem faults({on_every(IoOp::open, failure(13))});
    auto file = read_mprt_file(path, faults);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, IoErrorKind::system);
    EXPECT_EQ(file.error().code, 13u);
  }
  {
    // The second read (inside the entries) fails.
    FaultyFileSystem faults({on_nth(IoOp::read, 1, failure(5))});
    auto file = read_mprt_file(path, faults);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, IoErrorKind::system);
    EXPECT_EQ(file.error().code, 5u);
  }
}

TEST(MprtReaderFileTest, ShortReadsGiveTheSameEntries) {
  ScratchDir dir;
  const auto path = dir / "input.mprt";
  std::vector<RawEntry> entries;
  for (int i = 0; i < 50; ++i)
    entries.push_back({std::string(static_cast<std::size_t>(i * 7), 'x'), 1, 2, 3, 45});
  write_file(path, mprt_bytes(entries));
  auto whole = parse(mprt_bytes(entries));
  ASSERT_TRUE(whole);
  // With one byte per read, names and floats are split between all their bytes; 3 and 29 make the
  // splits fall at changing places within the fields.
  for (std::size_t max : {1u, 3u, 29u}) {
    FaultyFileSystem faults({on_every(IoOp::read, short_transfer(max))});
    auto file = read_mprt_file(path, faults);
    ASSERT_TRUE(file) << file.error().message();
    // Proves that reads really were cut short, so that equal entries mean something.
    EXPECT_GT(faults.injected(), 1u);
    EXPECT_TRUE(same_entries(*file, *whole)) << "reads of at most " << max << " bytes";
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The records of `bytes` read from a file, after the first `head_size`
// bytes were read by the caller.
skald::IoResult<MprtRecords> records_of(const ScratchDir& dir, const Bytes& bytes, std::size_t head_size) {
  write_file(dir / "input.mprt", bytes);
  auto input = skald::InputFile::open(dir / "input.mprt");
  if (!input) return std::unexpected(input.error());
  std::vector<std::byte> head(head_size);
  // Shrinks the head to what was actually read. Otherwise a short or failed read would leave zero
  // bytes at its end that the reader would take for file content.
  head.resize(input->read_some(head).value_or(0));
  // `input` and `head` end with this function, so the records returned have to hold their own
  // bytes.
  return read_mprt_records(*input, head);
}

// The entries handed over as they are read, after `head_size` bytes read by
// the caller.
skald::IoResult<MprtFile> streamed(const ScratchDir& dir, const Bytes& bytes, std::size_t head_size) {
  write_file(dir / "input.mprt", bytes);
  auto input = skald::InputFile::open(dir / "input.mprt");
  if (!input) return std::unexpected(input.error());
  std::vector<std::byte> head(head_size);
  head.resize(input->read_some(head).value_or(0));
  MprtFile file;
  auto read = read_mprt_entries(*input, head, [&](const MprtEntry& entry, const std::array<float, 3>&) {
    // Copies the entry, since the list must outlast the callback.
    file.entries.push_back(entry);
  });
  // On failure the entries collected so far are dropped and only the error is passed on, as the
  // list reader does.
  if (!read) return std::unexpected(read.error());
  return file;
}

// Records held as bytes, and entries handed over as they are read, give
// what the entry list holds, with the stored angles, across the read
// buffer's boundaries.
TEST(MprtReaderFileTest, RecordsGiveTheEntriesAndAnglesOfTheList) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    entries.push_back({std::string(static_cast<std::size_t>(i % 61), 'r') + std::to_string(i), 1,
                       static_cast<float>(i), 3, static_cast<float>(i % 360), -0.0f, std::nanf(""), 2});
  }
  const Bytes bytes = mprt_bytes(entries);
  ASSERT_GT(bytes.size(), 2 * kMprtReadBufferSize);
  const auto list = parse(bytes);
  ASSERT_TRUE(list);
  ScratchDir dir;
  for (std::size_t head_size : {std::size_t{0}, std::size_t{4}}) {
    auto records = records_of(dir, bytes, head_size);
    ASSERT_TRUE(records) << records.error().message();
    EXPECT_EQ(records->entry_count(), entries.size());
    MprtFile visited;
    std::vector<float> angles;
    // Visiting leaves the records in place, which is why the same object can be consumed
    // afterwards and still give all entries.
    records->visit([&](const MprtEntry& entry, const std::array<float, 3>& stored) {
      visited.entries.push_back(entry);
      angles.insert(angles.end(), stored.begin(), stored.end());
    });
    EXPECT_TRUE(same_entries(visited, *list)) << head_size;
    MprtFile consumed;
    // Consuming needs an rvalue because it uses the records up; the count is zero afterwards, so
    // it has to come after the visit.
    std::move(*records).consume([&](const MprtEntry& entry) { consumed.entries.push_back(entry); });
    EXPECT_TRUE(same_entries(consumed, *list)) << head_size;
    EXPECT_EQ(records->entry_count(), 0u);
    auto stream = streamed(dir, bytes, head_size);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_TRUE(same_entries(*stream, *list)) << head_size;
    ASSERT_EQ(angles.size(), 3 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ASSERT_EQ(bits(angles[3 * i]), bits(entries[i].ax)) << i;
      ASSERT_EQ(bits(angles[3 * i + 2]), bits(entries[i].az)) << i;
    }
  }
}

TEST(MprtReaderFileTest, RecordsFailAsTheListDoes) {
  Bytes cut = mprt_bytes(std::vector<RawEntry>(3000, RawEntry{"crate"}));
  // Takes the four bytes of the last scale and one byte of the angle before it, so 2999 entries
  // are whole. At about 102000 bytes the file is larger than one read buffer, and the cut is met
  // only after the first refill.
  cut.resize(cut.size() - 5);
  Bytes bad_name = mprt_bytes({RawEntry{"ok"}, RawEntry{"\xff"}});
  ScratchDir dir;
  for (const Bytes& bytes : {cut, bad_name}) {
    auto list = parse(bytes);
    auto records = records_of(dir, bytes, 4);
    ASSERT_FALSE(list);
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().kind, list.error().kind);
    EXPECT_EQ(records.error().message(), list.error().message());
    auto stream = streamed(dir, bytes, 4);
    ASSERT_FALSE(stream);
    // Streaming may already have handed over good entries when it meets the bad one, yet it must
    // end with the same message as the list.
    EXPECT_EQ(stream.error().message(), list.error().message());
  }
}

}  // namespace
}  // namespace orvane
