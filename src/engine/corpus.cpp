#include "engine/corpus.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/memory.h"
#include "util/path_components.h"
#include "util/quoted.h"

namespace tawn::engine {

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kEmptySlot = std::numeric_limits<std::uint32_t>::max();

Error<CorpusError> fail(CorpusError code, std::string message) {
  return Error<CorpusError>{code, std::move(message)};
}

Error<CorpusError> capacity_exceeded() {
  return fail(CorpusError::CapacityExceeded, "corpus exceeds u32 indexing capacity");
}

bool is_char_boundary(std::string_view text, std::uint32_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

bool segments_tile(const PreparedFile& file) {
  std::uint64_t next = 0;
  for (const Segment& segment : file.segments) {
    if (segment.start != next || segment.end <= segment.start) {
      return false;
    }
    next = segment.end;
  }
  return next == file.lines.size();
}

// A fixed number of elements on memory of its own, aligned to a large page and hinted to be
// backed by large pages before the first write, so that filling even a table of many
// megabytes takes a handful of faults rather than one per small page.
template <class T>
class LargePageArray {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);

 public:
  LargePageArray() = default;
  // Elements left unset: pages never written are never touched.
  explicit LargePageArray(std::size_t size)
      : data_(static_cast<T*>(::operator new(size * sizeof(T), kAlignment))), size_(size) {
    platform::prefer_large_pages(data_.get(), size * sizeof(T));
  }
  LargePageArray(std::size_t size, const T& value) : LargePageArray(size) {
    std::uninitialized_fill_n(data_.get(), size, value);
  }

  std::size_t size() const { return size_; }
  T* data() { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

 private:
  static constexpr std::align_val_t kAlignment{std::size_t{2} << 20};
  struct Release {
    void operator()(T* data) const { ::operator delete(data, kAlignment); }
  };

  std::unique_ptr<T[], Release> data_;
  std::size_t size_ = 0;
};

// Open-addressing table from line text to identifier. Identifiers are handed out in
// first-seen order, so the hash function never shows in the result. Each slot keeps the
// text's hash, so growing never hashes a text again; each identifier keeps a view of its
// text so that a probe touches the text directly. The files must not move meanwhile.
class InternTable {
 public:
  InternTable() : slots_(kFirstSize, Slot{0, kEmptySlot}), texts_(kFirstSize / 4 * 3) {}

  std::uint32_t distinct() const { return distinct_; }

  // A table for about `texts` distinct texts; when texts are held already they move over.
  void reserve(std::uint64_t texts) {
    std::size_t size = slots_.size();
    while (size / 4 * 3 < texts) {
      size *= 2;
    }
    if (size > slots_.size()) {
      rehash(size);
    }
  }

  static std::uint32_t hash(std::string_view text) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
  }

  void prefetch(std::uint32_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // The identifier of `text`, whose `hash` is given; false when a new identifier would not
  // fit in 32 bits.
  bool intern(std::string_view text, std::uint32_t hash, std::uint32_t& id) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kEmptySlot) {
        if (distinct_ >= kMaxU32) {
          return false;
        }
        id = distinct_++;
        slot = Slot{hash, id};
        texts_[id] = Text{text.data(), text.size()};
        if (distinct_ == texts_.size()) {
          rehash(slots_.size() * 2);
        }
        return true;
      }
      if (slot.hash == hash && texts_[slot.id].view() == text) {
        id = slot.id;
        return true;
      }
    }
  }

 private:
  static constexpr std::size_t kFirstSize = 1024;
  struct Slot {
    std::uint32_t hash;
    std::uint32_t id;
  };
  struct Text {
    const char* data;
    std::size_t size;
    std::string_view view() const { return {data, size}; }
  };

  // Both arrays are had before either changes, so a table that cannot grow stays as it was.
  void rehash(std::size_t size) {
    LargePageArray<Slot> slots(size, Slot{0, kEmptySlot});
    LargePageArray<Text> texts(size / 4 * 3);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.id == kEmptySlot) {
        continue;
      }
      std::size_t i = slot.hash & mask;
      while (slots[i].id != kEmptySlot) {
        i = (i + 1) & mask;
      }
      slots[i] = slot;
    }
    std::copy(texts_.begin(), texts_.begin() + distinct_, texts.data());
    std::swap(slots, slots_);
    std::swap(texts, texts_);
  }

  LargePageArray<Slot> slots_;
  LargePageArray<Text> texts_;  // by identifier; only those handed out are set
  std::uint32_t distinct_ = 0;
};

Result<void, CorpusError> check_file(const PreparedFile& file) {
  if (file.lines.size() > kMaxU32) {
    return capacity_exceeded();
  }
  if (!segments_tile(file)) {
    return fail(CorpusError::SegmentPartition,
                util::quoted_path(file.path) +
                    ": normalized segments do not form an exact partition of " +
                    std::to_string(file.lines.size()) + " normalized lines");
  }
  return {};
}

Result<void, CorpusError> check_files(const std::vector<PreparedFile>& files) {
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (util::paths_equal(files[i - 1].path, files[i].path)) {
      return fail(CorpusError::DuplicatePath,
                  "duplicate prepared file path: " + util::quoted_path(files[i - 1].path));
    }
  }
  for (const PreparedFile& file : files) {
    TAWN_TRY(check_file(file));
  }
  return {};
}

bool line_in_buffer(const PreparedFile& file, const NormalizedLine& line) {
  const std::string_view text = file.normalized;
  return line.start <= line.end && line.end <= text.size() && is_char_boundary(text, line.start) &&
         is_char_boundary(text, line.end);
}

// The token sequence as it is written, file by file. Separators hold a placeholder until the
// number of distinct texts, which their identifiers start from, is known.
struct Sequence {
  std::vector<std::uint32_t> tokens;
  std::vector<TokenPosition> positions;
  std::vector<std::uint32_t> separators;  // where each separator stands, in order

  void reserve(std::uint64_t count) {
    tokens.reserve(count);
    positions.reserve(count);
    platform::prefer_large_pages(tokens.data(), tokens.capacity() * sizeof(std::uint32_t));
    platform::prefer_large_pages(positions.data(), positions.capacity() * sizeof(TokenPosition));
  }

  // Gives back capacity past the lists' lengths, if the system lets it go.
  void release_spare_capacity() {
    tokens.shrink_to_fit();
    positions.shrink_to_fit();
  }

  void truncate(std::size_t size, std::size_t separator_count) {
    tokens.resize(size);
    positions.resize(size);
    separators.resize(separator_count);
  }

  Corpus finish(std::vector<PreparedFile> files, std::uint32_t distinct) && {
    for (std::size_t k = 0; k < separators.size(); ++k) {
      tokens[separators[k]] = distinct + static_cast<std::uint32_t>(k);
    }
    Corpus corpus;
    corpus.files = std::move(files);
    corpus.tokens = std::move(tokens);
    corpus.positions = std::move(positions);
    corpus.distinct = distinct;
    return corpus;
  }
};

// Appends the tokens of file number `f`: each segment's lines, then its separator. Two
// passes: the first checks the ranges, parks each text's hash in its token and fetches its
// table slot ahead; the second interns with the slots in cache. On failure the sequence is
// left as it was.
Result<void, CorpusError> append_file(const PreparedFile& file,
                                      std::uint32_t f,
                                      InternTable& table,
                                      Sequence& sequence) {
  const std::size_t first = sequence.tokens.size();
  const std::size_t first_separator = sequence.separators.size();
  for (const Segment& segment : file.segments) {
    for (std::uint32_t l = segment.start; l < segment.end; ++l) {
      const NormalizedLine& line = file.lines[l];
      if (!line_in_buffer(file, line)) {
        sequence.truncate(first, first_separator);
        return fail(CorpusError::LineOutsideBuffer,
                    util::quoted_path(file.path) + ": normalized line range " +
                        std::to_string(line.start) + ".." + std::to_string(line.end) +
                        " is outside the normalized source buffer");
      }
      const std::uint32_t hash = InternTable::hash(file.line_text(line));
      table.prefetch(hash);
      sequence.tokens.push_back(hash);
      sequence.positions.push_back(TokenPosition{1, f, l});
    }
    sequence.separators.push_back(static_cast<std::uint32_t>(sequence.tokens.size()));
    sequence.tokens.push_back(0);
    sequence.positions.push_back(TokenPosition{0, 0, 0});
  }
  for (std::size_t t = first; t < sequence.tokens.size(); ++t) {
    const TokenPosition& at = sequence.positions[t];
    if (at.tag == 0) {
      continue;
    }
    std::uint32_t& token = sequence.tokens[t];
    if (!table.intern(file.line_text(file.lines[at.line]), token, token)) {
      sequence.truncate(first, first_separator);
      return capacity_exceeded();
    }
  }
  return {};
}

bool separators_fit(std::uint32_t distinct, std::uint64_t segments) {
  return segments == 0 || distinct + segments - 1 <= kMaxU32;
}

// The whole algorithm over files in any order: sort, check every file, intern, lay out.
Result<Corpus, CorpusError> build_from_scratch(std::vector<PreparedFile> files) {
  std::stable_sort(files.begin(), files.end(), [](const PreparedFile& a, const PreparedFile& b) {
    return util::compare_path_order(a.path, b.path) < 0;
  });
  TAWN_TRY(check_files(files));
  std::uint64_t total = 0;
  std::uint64_t segments = 0;
  for (const PreparedFile& file : files) {
    total += file.lines.size() + file.segments.size();
    segments += file.segments.size();
  }
  if (total > kMaxU32 || files.size() > kMaxU32) {
    return capacity_exceeded();
  }
  InternTable table;
  Sequence sequence;
  sequence.reserve(total);
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    TAWN_TRY(append_file(files[f], f, table, sequence));
  }
  if (!separators_fit(table.distinct(), segments)) {
    return capacity_exceeded();
  }
  return std::move(sequence).finish(std::move(files), table.distinct());
}

}  // namespace

struct CorpusBuilder::State {
  // A deque, so that the files (and the short texts held inside their strings) stay where
  // the table's views point while more arrive.
  std::deque<PreparedFile> files;
  InternTable table;
  Sequence sequence;
  std::uint64_t total = 0;
  std::uint64_t segments = 0;
  // Cleared by anything out of the ordinary (files out of path order, a failed check);
  // `finish` then runs the whole algorithm again, so results and errors are the batch ones.
  bool in_order = true;
};

CorpusBuilder::CorpusBuilder() : state_(std::make_unique<State>()) {}
CorpusBuilder::~CorpusBuilder() = default;
CorpusBuilder::CorpusBuilder(CorpusBuilder&&) noexcept = default;
CorpusBuilder& CorpusBuilder::operator=(CorpusBuilder&&) noexcept = default;

void CorpusBuilder::reserve(std::uint64_t source_bytes) {
  State& s = *state_;
  // Sources hold well over 16 bytes per effective line, so the lists rarely outgrow this;
  // capacity never written to is never touched, so a generous guess costs no memory.
  const std::uint64_t tokens = std::min<std::uint64_t>(source_bytes / 16 + 1024, kMaxU32);
  // Python sources hold about 100 bytes per distinct line, so the table seldom grows (then
  // late, when a rehash moves the most); past 16M texts it grows as they come.
  const std::uint64_t texts = std::min<std::uint64_t>(source_bytes / 64, std::uint64_t{1} << 24);
  // A guess must not fail the run: where the address space is short of it the lists grow as
  // the files come, and what was set aside before the failure goes back for them.
  try {
    s.sequence.reserve(tokens);
    s.table.reserve(texts);
  } catch (const std::bad_alloc&) {
    s.sequence.release_spare_capacity();
  }
}

void CorpusBuilder::add(PreparedFile file) {
  State& s = *state_;
  if (s.in_order) {
    s.in_order =
        (s.files.empty() || util::compare_path_order(s.files.back().path, file.path) < 0) &&
        check_file(file) && s.files.size() < kMaxU32;
  }
  s.files.push_back(std::move(file));
  if (!s.in_order) {
    return;
  }
  const PreparedFile& added = s.files.back();
  s.total += added.lines.size() + added.segments.size();
  s.segments += added.segments.size();
  s.in_order =
      s.total <= kMaxU32 &&
      append_file(added, static_cast<std::uint32_t>(s.files.size() - 1), s.table, s.sequence);
}

Result<Corpus, CorpusError> CorpusBuilder::finish() && {
  std::unique_ptr<State> state = std::move(state_);
  std::vector<PreparedFile> files(std::make_move_iterator(state->files.begin()),
                                  std::make_move_iterator(state->files.end()));
  state->files.clear();
  if (!state->in_order || !separators_fit(state->table.distinct(), state->segments)) {
    state->sequence = {};
    return build_from_scratch(std::move(files));
  }
  return std::move(state->sequence).finish(std::move(files), state->table.distinct());
}

Result<Corpus, CorpusError> build_corpus(std::vector<PreparedFile> files) {
  return build_from_scratch(std::move(files));
}

std::string format_corpus_error(const Error<CorpusError>& error) {
  return error.message;
}

}  // namespace tawn::engine
