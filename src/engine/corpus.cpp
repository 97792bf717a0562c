#include "engine/corpus.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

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

// Open-addressing table from line text to identifier. Identifiers are handed out in
// first-seen order, so the hash function never shows in the result. Each slot keeps the
// text's hash, so growing never hashes a text again; each identifier keeps a view of its
// text so that a probe touches the text directly.
class InternTable {
 public:
  // `lines` bounds the number of distinct texts; the views are reserved for that many, which
  // costs memory only as far as they are used.
  explicit InternTable(std::size_t lines) : slots_(1024, Slot{0, kEmptySlot}) {
    texts_.reserve(lines);
  }

  std::uint32_t distinct() const { return static_cast<std::uint32_t>(texts_.size()); }

  static std::uint32_t hash(std::string_view text) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
  }

  void prefetch(std::uint32_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // The identifier of `text`, whose `hash` is given; false when a new identifier would not
  // fit in 32 bits. `text` must outlive the table.
  bool intern(std::string_view text, std::uint32_t hash, std::uint32_t& id) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kEmptySlot) {
        if (texts_.size() >= kMaxU32) {
          return false;
        }
        id = distinct();
        slot = Slot{hash, id};
        texts_.push_back(text);
        if (texts_.size() * 4 > slots_.size() * 3) {
          grow();
        }
        return true;
      }
      if (slot.hash == hash && texts_[slot.id] == text) {
        id = slot.id;
        return true;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t id;
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{0, kEmptySlot});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kEmptySlot) {
        continue;
      }
      std::size_t i = slot.hash & mask;
      while (slots_[i].id != kEmptySlot) {
        i = (i + 1) & mask;
      }
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> texts_;
};

Result<void, CorpusError> check_files(const std::vector<PreparedFile>& files) {
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (util::paths_equal(files[i - 1].path, files[i].path)) {
      return fail(CorpusError::DuplicatePath,
                  "duplicate prepared file path: " + util::quoted_path(files[i - 1].path));
    }
  }
  for (const PreparedFile& file : files) {
    if (file.lines.size() > kMaxU32) {
      return capacity_exceeded();
    }
    if (!segments_tile(file)) {
      return fail(CorpusError::SegmentPartition,
                  util::quoted_path(file.path) +
                      ": normalized segments do not form an exact partition of " +
                      std::to_string(file.lines.size()) + " normalized lines");
    }
  }
  return {};
}

// Fills the line tokens and positions in their final places, leaving the separators'
// places to `fill_separators` (their identifiers depend on the distinct count).
std::string_view line_text_checked(const PreparedFile& file, const NormalizedLine& line) {
  const std::string_view text = file.normalized;
  if (line.start > line.end || line.end > text.size() || !is_char_boundary(text, line.start) ||
      !is_char_boundary(text, line.end)) {
    return {};
  }
  return text.substr(line.start, line.end - line.start);
}

// Fills the line tokens and positions in their final places, leaving the separators'
// places to `fill_separators` (their identifiers depend on the distinct count). Each file
// is done in two passes: the first checks the ranges, parks each text's hash in its token
// place and fetches its table slot ahead; the second interns with the slots in cache.
Result<std::uint32_t, CorpusError> intern_lines(const std::vector<PreparedFile>& files,
                                                std::vector<std::uint32_t>& tokens,
                                                std::vector<TokenPosition>& positions) {
  InternTable table(tokens.size());
  std::uint32_t index = 0;
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    const PreparedFile& file = files[f];
    const std::uint32_t first = index;
    for (const Segment& segment : file.segments) {
      for (std::uint32_t l = segment.start; l < segment.end; ++l) {
        const NormalizedLine& line = file.lines[l];
        const std::string_view text = line_text_checked(file, line);
        if (text.data() == nullptr) {
          return fail(CorpusError::LineOutsideBuffer,
                      util::quoted_path(file.path) + ": normalized line range " +
                          std::to_string(line.start) + ".." + std::to_string(line.end) +
                          " is outside the normalized source buffer");
        }
        positions[index] = TokenPosition{1, f, l};
        tokens[index] = InternTable::hash(text);
        table.prefetch(tokens[index]);
        ++index;
      }
      positions[index] = TokenPosition{0, 0, 0};
      ++index;
    }
    for (std::uint32_t i = first; i < index; ++i) {
      if (positions[i].tag == 0) {
        continue;
      }
      const std::string_view text = file.line_text(file.lines[positions[i].line]);
      if (!table.intern(text, tokens[i], tokens[i])) {
        return capacity_exceeded();
      }
    }
  }
  return table.distinct();
}

void fill_separators(std::uint32_t distinct,
                     std::vector<std::uint32_t>& tokens,
                     const std::vector<TokenPosition>& positions) {
  std::uint32_t separator = distinct;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (positions[i].tag == 0) {
      tokens[i] = separator++;
    }
  }
}

}  // namespace

Result<Corpus, CorpusError> build_corpus(std::vector<PreparedFile> files) {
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
  Corpus corpus;
  corpus.tokens.resize(total);
  corpus.positions.resize(total);
  auto distinct = intern_lines(files, corpus.tokens, corpus.positions);
  if (!distinct) {
    return std::move(distinct).error();
  }
  if (segments > 0 && *distinct + segments - 1 > kMaxU32) {
    return capacity_exceeded();
  }
  corpus.distinct = *distinct;
  fill_separators(corpus.distinct, corpus.tokens, corpus.positions);
  corpus.files = std::move(files);
  return corpus;
}

std::string format_corpus_error(const Error<CorpusError>& error) {
  return error.message;
}

}  // namespace tawn::engine
