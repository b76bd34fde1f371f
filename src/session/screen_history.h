#pragma once
// Which screen a console's customer was looking at when the keys of an answer
// were pressed. A console answers a frame with the keys gathered since its
// previous answer, so those keys were pressed while the display showed the
// frames sent between the two answers, not the frame they answer. Keys count
// only against the state whose screen was on the display the whole time.

#include <cstdint>

namespace ormisto {

class ScreenHistory {
  public:
    // No screen yet, or screens of more than one state.
    static constexpr uint8_t kUnknown = 255;

    // The text of this state's screen was put into the console's display text.
    void Drawn(uint8_t state) { drawn_ = state; }

    // This visit's frame goes out with the display text as it is now.
    void FrameSent() { sent_ = drawn_; }

    // The exchange of this visit ended, answered by the console or not. A frame
    // that went unanswered may still have reached the display.
    void ExchangeEnded(bool answered) {
        if (answered) {
            keysPressedUnder_ = sinceLastAnswer_;
            sinceLastAnswer_ = sent_;
        } else {
            keysPressedUnder_ = kUnknown;
            if (sinceLastAnswer_ != sent_) sinceLastAnswer_ = kUnknown;
        }
    }

    // The state whose screen the keys of this visit's answer were pressed under.
    uint8_t KeysPressedUnder() const { return keysPressedUnder_; }
    // The state whose screen this visit's frame carried.
    uint8_t Sent() const { return sent_; }

  private:
    uint8_t drawn_ = kUnknown;
    uint8_t sent_ = kUnknown;
    uint8_t sinceLastAnswer_ = kUnknown;
    uint8_t keysPressedUnder_ = kUnknown;
};

}  // namespace ormisto
