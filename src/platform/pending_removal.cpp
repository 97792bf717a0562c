#include "platform/pending_removal.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace tawn::platform {

using PathChar = std::filesystem::path::value_type;

// One place for a name the handlers may remove. A slot is reused but never freed: a handler
// may be reading it at any moment, and the list is only as long as the most files ever
// pending at once.
struct PendingRemovalSlot {
  std::atomic<bool> taken{true};
  // The armed name; whoever exchanges it for null (a handler or `disarm`) owns the removal.
  std::atomic<const PathChar*> path{nullptr};
  // The folder the armed name is in, stored before the name is published.
  std::atomic<std::intptr_t> folder{PendingRemoval::kNoFolder};
  // The name a handler has finished with, which its owner may then free.
  std::atomic<const PathChar*> removed{nullptr};
  PendingRemovalSlot* next = nullptr;
};

namespace {

static_assert(std::atomic<const PathChar*>::is_always_lock_free &&
                  std::atomic<std::intptr_t>::is_always_lock_free &&
                  std::atomic<PendingRemovalSlot*>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Process-wide because a signal handler has no other way to reach the pending names; slots
// are only ever added at the front, so a handler walks a list that never changes under it.
std::atomic<PendingRemovalSlot*> slot_list{nullptr};

PendingRemovalSlot* take_slot() {
  for (PendingRemovalSlot* slot = slot_list.load(std::memory_order_acquire); slot != nullptr;
       slot = slot->next) {
    bool taken = false;
    if (slot->taken.compare_exchange_strong(taken, true, std::memory_order_acquire)) {
      return slot;
    }
  }
  auto* slot = new PendingRemovalSlot;
  slot->next = slot_list.load(std::memory_order_relaxed);
  while (!slot_list.compare_exchange_weak(
      slot->next, slot, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return slot;
}

// Installed with the first file that needs it, so a run that writes nothing keeps the
// system's handling of every signal.
void install_handlers_once() noexcept {
  static const bool installed = (detail::install_interrupt_handlers(), true);
  (void)installed;
}

}  // namespace

StopSignalHold::StopSignalHold() noexcept {
  install_handlers_once();
  already_blocked_ = detail::block_stop_signals();
}

StopSignalHold::~StopSignalHold() {
  detail::unblock_stop_signals(already_blocked_);
}

PendingRemoval::PendingRemoval(const std::filesystem::path& path, std::intptr_t folder)
    : folder_(folder) {
  const auto& text = path.native();
  path_ = std::make_unique<PathChar[]>(text.size() + 1);
  std::memcpy(path_.get(), text.c_str(), (text.size() + 1) * sizeof(PathChar));
  slot_ = take_slot();
}

PendingRemoval::PendingRemoval(PendingRemoval&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(other.folder_),
      slot_(std::exchange(other.slot_, nullptr)),
      armed_(std::exchange(other.armed_, false)) {}

PendingRemoval& PendingRemoval::operator=(PendingRemoval&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    folder_ = other.folder_;
    slot_ = std::exchange(other.slot_, nullptr);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

PendingRemoval::~PendingRemoval() {
  release();
}

void PendingRemoval::arm() noexcept {
  if (slot_ == nullptr || armed_) {
    return;
  }
  install_handlers_once();
  armed_ = true;
  slot_->folder.store(folder_, std::memory_order_relaxed);
  slot_->path.store(path_.get(), std::memory_order_release);
}

void PendingRemoval::disarm() noexcept {
  if (!armed_) {
    return;
  }
  armed_ = false;
  if (slot_->path.exchange(nullptr, std::memory_order_acq_rel) == nullptr &&
      slot_->removed.exchange(nullptr, std::memory_order_acquire) != path_.get()) {
    // A handler took the name and may still be reading it while the process ends: its copy
    // and slot must outlive this object.
    (void)path_.release();
    slot_ = nullptr;
  }
}

void PendingRemoval::release() noexcept {
  disarm();
  if (slot_ != nullptr) {
    slot_->taken.store(false, std::memory_order_release);
    slot_ = nullptr;
  }
  path_.reset();
}

namespace detail {

void remove_pending_files() noexcept {
  for (PendingRemovalSlot* slot = slot_list.load(std::memory_order_acquire); slot != nullptr;
       slot = slot->next) {
    if (const PathChar* path = slot->path.exchange(nullptr, std::memory_order_acq_rel)) {
      remove_file_in_handler(slot->folder.load(std::memory_order_relaxed), path);
      slot->removed.store(path, std::memory_order_release);
    }
  }
}

}  // namespace detail

}  // namespace tawn::platform
