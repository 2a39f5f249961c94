#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ports/clock.h"

namespace kestrelwick {

// A payload-free notification. connect() returns a handle; the slot stays connected while the
// handle lives (subscribe() hands it out as a Subscription, for the ports' sources). Slots may
// connect or disconnect others while the signal is being emitted.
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

    [[nodiscard]] std::unique_ptr<Subscription> subscribe(std::function<void()> slot) {
        struct Held final : Subscription {
            explicit Held(Connection c) : connection(std::move(c)) {}
            Connection connection;
        };
        return std::make_unique<Held>(connect(std::move(slot)));
    }

    // How many slots are connected.
    std::size_t connected() const {
        const auto live = [](const auto& slot) { return bool(*slot); };
        return std::size_t(std::count_if(slots_.begin(), slots_.end(), live));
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
