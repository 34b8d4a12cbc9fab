/*
 * Queues keys from a script and from the host in one deque, which hit() and read() both top up
 * first. A key that hit() reports therefore stays queued for the next read().
 */
#include "pc/keyboard.h"

#include <utility>

namespace pc {

Keyboard::~Keyboard() { restoreTerminal(); }

void Keyboard::push(uint8_t key, Nanos at) {
    if (at <= clock_.now()) {
        ready_.push_back(key);
        return;
    }
    ++scheduled_;
    clock_.schedule(at, [this, key] {
        --scheduled_;
        ready_.push_back(key);
    });
}

void Keyboard::useHost(std::unique_ptr<KeyInput> input) {
    host_ = std::move(input);
}

void Keyboard::restoreTerminal() {
    if (host_) host_->restore();
}

void Keyboard::fill() {
    // The host is asked only when the queue is empty, so at most one byte is taken ahead.
    if (!host_ || host_->ended() || !ready_.empty()) return;
    int key = host_->read();
    if (key >= 0) ready_.push_back(static_cast<uint8_t>(key));
}

bool Keyboard::hit() {
    fill();
    return !ready_.empty();
}

int Keyboard::read() {
    fill();
    if (ready_.empty()) return -1;
    int key = ready_.front();
    ready_.pop_front();
    return key;
}

bool Keyboard::mayComeLater() const { return scheduled_ > 0 || (host_ && !host_->ended()); }

}  // namespace pc
