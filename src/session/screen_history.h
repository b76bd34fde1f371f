#pragma once
// Which screen a console's customer was looking at when the keys of an answer
// were pressed. A console answers a frame with the keys gathered since its
// previous answer, so those keys were pressed while the display showed the
// frames sent between the two answers, not the frame they answer. Keys count
// only against the state whose screen was on the display the whole time, and
// an Enter only for the choice (nozzle, dose) that screen showed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ormisto {

// One thing a frame shows, followed from frame to frame: what the frames sent
// since the console's last answer all showed, or nothing when they differed
// or when nothing is known.
template <typename Shown>
class ShownSinceAnswer {
  public:
    void Drawn(Shown shown) { drawn_ = std::move(shown); }
    void FrameSent() { sent_ = drawn_; }
    void ExchangeEnded(bool answered) {
        if (answered) {
            keysPressedUnder_ = sinceLastAnswer_;
            sinceLastAnswer_ = sent_;
        } else {
            keysPressedUnder_.reset();
            if (sinceLastAnswer_ != sent_) sinceLastAnswer_.reset();
        }
    }
    const std::optional<Shown>& KeysPressedUnder() const { return keysPressedUnder_; }
    const std::optional<Shown>& Sent() const { return sent_; }

  private:
    std::optional<Shown> drawn_;
    std::optional<Shown> sent_;
    std::optional<Shown> sinceLastAnswer_;
    std::optional<Shown> keysPressedUnder_;
};

class ScreenHistory {
  public:
    // No screen yet, or screens of more than one state.
    static constexpr uint8_t kUnknown = 255;

    // The text of this state's screen was put into the console's display
    // text, showing `choice` (the nozzle, the dose; empty for screens without).
    void Drawn(uint8_t state, std::string choice = {}) {
        state_.Drawn(state);
        choice_.Drawn(std::move(choice));
    }

    // This visit's frame goes out with the display text as it is now.
    void FrameSent() {
        state_.FrameSent();
        choice_.FrameSent();
    }

    // The exchange of this visit ended, answered by the console or not. A frame
    // that went unanswered may still have reached the display.
    void ExchangeEnded(bool answered) {
        state_.ExchangeEnded(answered);
        choice_.ExchangeEnded(answered);
    }

    // The state whose screen the keys of this visit's answer were pressed under.
    uint8_t KeysPressedUnder() const { return state_.KeysPressedUnder().value_or(kUnknown); }
    // The choice that screen showed; nothing when unknown.
    const std::optional<std::string>& ChoicePressedUnder() const {
        return choice_.KeysPressedUnder();
    }
    // The state whose screen this visit's frame carried.
    uint8_t Sent() const { return state_.Sent().value_or(kUnknown); }

  private:
    ShownSinceAnswer<uint8_t> state_;
    ShownSinceAnswer<std::string> choice_;
};

}  // namespace ormisto
