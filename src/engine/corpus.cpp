#include "engine/corpus.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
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
// text so that a probe touches the text directly. The files must not move meanwhile.
class InternTable {
 public:
  InternTable() : slots_(1024, Slot{0, kEmptySlot}) {}

  std::uint32_t distinct() const { return static_cast<std::uint32_t>(texts_.size()); }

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

// Appends the identifier of every line of `file` to `ids`, in line order. Two passes: the
// first checks the ranges, parks each text's hash in its place and fetches its table slot
// ahead; the second interns with the slots in cache.
Result<void, CorpusError> intern_file(const PreparedFile& file,
                                      InternTable& table,
                                      std::vector<std::uint32_t>& ids) {
  const std::size_t first = ids.size();
  for (const NormalizedLine& line : file.lines) {
    if (!line_in_buffer(file, line)) {
      ids.resize(first);
      return fail(CorpusError::LineOutsideBuffer,
                  util::quoted_path(file.path) + ": normalized line range " +
                      std::to_string(line.start) + ".." + std::to_string(line.end) +
                      " is outside the normalized source buffer");
    }
    const std::uint32_t hash = InternTable::hash(file.line_text(line));
    table.prefetch(hash);
    ids.push_back(hash);
  }
  for (std::size_t l = 0; l < file.lines.size(); ++l) {
    std::uint32_t& slot = ids[first + l];
    if (!table.intern(file.line_text(file.lines[l]), slot, slot)) {
      ids.resize(first);
      return capacity_exceeded();
    }
  }
  return {};
}

// Lays out the sequence from the per-line identifiers (files' lines in order): each
// segment's lines, then its separator `distinct` + k.
Corpus lay_out(std::vector<PreparedFile> files,
               const std::vector<std::uint32_t>& ids,
               std::uint64_t total,
               std::uint32_t distinct) {
  Corpus corpus;
  // Reserved, not resized: each entry is written once.
  corpus.tokens.reserve(total);
  corpus.positions.reserve(total);
  corpus.distinct = distinct;
  std::uint32_t separator = distinct;
  std::size_t first_id = 0;
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    const PreparedFile& file = files[f];
    for (const Segment& segment : file.segments) {
      for (std::uint32_t l = segment.start; l < segment.end; ++l) {
        corpus.tokens.push_back(ids[first_id + l]);
        corpus.positions.push_back(TokenPosition{1, f, l});
      }
      corpus.tokens.push_back(separator++);
      corpus.positions.push_back(TokenPosition{0, 0, 0});
    }
    first_id += file.lines.size();
  }
  corpus.files = std::move(files);
  return corpus;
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
  std::uint64_t lines = 0;
  for (const PreparedFile& file : files) {
    total += file.lines.size() + file.segments.size();
    segments += file.segments.size();
    lines += file.lines.size();
  }
  if (total > kMaxU32 || files.size() > kMaxU32) {
    return capacity_exceeded();
  }
  InternTable table;
  std::vector<std::uint32_t> ids;
  ids.reserve(lines);
  for (const PreparedFile& file : files) {
    TAWN_TRY(intern_file(file, table, ids));
  }
  if (!separators_fit(table.distinct(), segments)) {
    return capacity_exceeded();
  }
  return lay_out(std::move(files), ids, total, table.distinct());
}

}  // namespace

struct CorpusBuilder::State {
  // A deque, so that the files (and the short texts held inside their strings) stay where
  // the table's views point while more arrive.
  std::deque<PreparedFile> files;
  InternTable table;
  std::vector<std::uint32_t> ids;  // per line of every file, in order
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
  s.in_order = s.total <= kMaxU32 && intern_file(added, s.table, s.ids);
}

Result<Corpus, CorpusError> CorpusBuilder::finish() && {
  std::unique_ptr<State> state = std::move(state_);
  std::vector<PreparedFile> files(std::make_move_iterator(state->files.begin()),
                                  std::make_move_iterator(state->files.end()));
  state->files.clear();
  if (!state->in_order || !separators_fit(state->table.distinct(), state->segments)) {
    state->ids = {};
    return build_from_scratch(std::move(files));
  }
  return lay_out(std::move(files), state->ids, state->total, state->table.distinct());
}

Result<Corpus, CorpusError> build_corpus(std::vector<PreparedFile> files) {
  return build_from_scratch(std::move(files));
}

std::string format_corpus_error(const Error<CorpusError>& error) {
  return error.message;
}

}  // namespace tawn::engine
