#pragma once
// Tells a callback whether the object that scheduled it still exists. The owner holds a
// LifeToken as a member; a callback that may run after the owner is gone (a deferred reply, a
// handler that may destroy its caller) captures a watch and checks it before touching the owner.
// One thread: the owner and the callbacks that watch it run on the same thread.
//
//   tones.startTone(midi, [this, life = life_.watch()](auto voice) {
//     if (!life.alive()) return;  // the owner was destroyed meanwhile
//     ...
//   });
#include <memory>
#include <utility>

namespace larkline {

class LifeToken {
 public:
  class Watch {
   public:
    // False once the token was destroyed or ended.
    bool alive() const { return !life_.expired(); }

   private:
    friend class LifeToken;
    explicit Watch(std::weak_ptr<const char> life) : life_(std::move(life)) {}
    std::weak_ptr<const char> life_;
  };

  LifeToken() = default;
  // Copying would share a life between two owners; moving would leave watches of the old place
  // alive after it is gone.
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  Watch watch() const { return Watch(life_); }
  // Ends the life before the owner goes: every watch, earlier or later, reads not alive.
  void end() { life_.reset(); }
  bool alive() const { return life_ != nullptr; }

 private:
  std::shared_ptr<const char> life_ = std::make_shared<const char>('\0');
};

}  // namespace larkline
