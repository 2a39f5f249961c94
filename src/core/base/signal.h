#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrelwick {

// A payload-free notification. connect() returns a handle; the slot stays connected while the
// handle lives. Slots may connect or disconnect others while the signal is being emitted.
class Signal {
public:
    class Connection {
    public:
        Connection() = default;
        explicit Connection(std::shared_ptr<std::function<void()>> slot) : slot_(std::move(slot)) {}
        Connection(Connection&&) noexcept = default;
        Connection& operator=(Connection&&) noexcept = default;
        ~Connection() { disconnect(); }
        void disconnect() {
            if (slot_) *slot_ = nullptr;
            slot_.reset();
        }

    private:
        std::shared_ptr<std::function<void()>> slot_;
    };

    [[nodiscard]] Connection connect(std::function<void()> slot) {
        auto shared = std::make_shared<std::function<void()>>(std::move(slot));
        slots_.push_back(shared);
        return Connection(shared);
    }

    void notify() {
        std::erase_if(slots_, [](const auto& slot) { return !*slot; });
        const auto snapshot = slots_;
        for (const auto& slot : snapshot) {
            if (*slot) (*slot)();
        }
    }

private:
    std::vector<std::shared_ptr<std::function<void()>>> slots_;
};

}  // namespace kestrelwick
