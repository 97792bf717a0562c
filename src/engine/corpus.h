#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/prepared_file.h"
#include "util/result.h"

namespace tawn::engine {

// Where one corpus token comes from; `file` and `line` are meaningful for lines only.
struct TokenPosition {
  std::uint32_t tag = 0;  // 1 for a line, 0 for a segment separator
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// The prepared files in path order and their lines as one sequence of identifiers: line texts
// get 0, 1, 2, ... by first appearance, the k-th separator is `distinct` + k.
struct Corpus {
  std::vector<PreparedFile> files;
  std::vector<std::uint32_t> tokens;
  std::vector<TokenPosition> positions;
  std::uint32_t distinct = 0;
};

enum class CorpusError : std::uint8_t {
  DuplicatePath,      // "duplicate prepared file path: {}"
  SegmentPartition,   // "{}: normalized segments do not form an exact partition of {} ..."
  LineOutsideBuffer,  // "{}: normalized line range {}..{} is outside the normalized ..."
  CapacityExceeded,   // "corpus exceeds u32 indexing capacity"
};

// Takes the prepared files over (in any order), sorts them stably in path order and joins
// their lines into one identifier sequence with a unique separator after every segment.
// Fails on two equal paths, segments that do not tile a file's lines, a line range outside
// its normalized text, or more than 32 bits' worth of tokens; the files are dropped then.
// Linear in the number of lines plus the text bytes; each text is hashed once.
Result<Corpus, CorpusError> build_corpus(std::vector<PreparedFile> files);

// Builds the corpus of files that arrive one by one, doing the interning as they come. Files
// handed over in strict path order give the corpus `build_corpus` would; anything else (out
// of order, a failed check) is left to `finish`, which then runs `build_corpus` on all of
// them in arrival order, so the result and the error are always those of `build_corpus`.
class CorpusBuilder {
 public:
  CorpusBuilder();
  ~CorpusBuilder();
  CorpusBuilder(CorpusBuilder&&) noexcept;
  CorpusBuilder& operator=(CorpusBuilder&&) noexcept;

  // Sizes the lists for sources of about `source_bytes` in all, so that they are not copied
  // as they grow; a hint only, which changes no result: when the memory cannot be had the
  // lists are left to grow as the files come.
  void reserve(std::uint64_t source_bytes);
  void add(PreparedFile file);
  Result<Corpus, CorpusError> finish() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The message of a corpus error.
std::string format_corpus_error(const Error<CorpusError>& error);

}  // namespace tawn::engine
