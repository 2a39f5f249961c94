// The X11 window system against an X server of its own (Xvfb), spoken to through xcb directly:
// the suite's Qt stays offscreen, and nothing here sees the developer's display. The window
// system's connection runs through a relay that counts its round trips.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adapters/desktop/x11_window_system.h"

namespace kestrelwick {

void PrintTo(const PixelRect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.width << "x" << r.height; }
void PrintTo(const PixelPoint& p, std::ostream* out) { *out << p.x << "," << p.y; }

namespace {

// Display numbers to try: VIRTUAL_DISPLAYS=140-149 (a machine shared with others who have ranges
// of their own), else some between 100 and 400.
std::vector<int> displayCandidates() {
    std::vector<int> numbers;
    const char* range = std::getenv("VIRTUAL_DISPLAYS");
    if (range && std::strchr(range, '-')) {
        for (int n = std::atoi(range), last = std::atoi(std::strchr(range, '-') + 1); n <= last; ++n) numbers.push_back(n);
        return numbers;
    }
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 40; ++i) numbers.push_back(std::uniform_int_distribution(100, 400)(random));
    return numbers;
}

// An Xvfb of its own, on the first free display of the candidates; gone with this (or with the test).
class PrivateXServer {
public:
    bool start() {
        for (const int number : displayCandidates()) {
            int ready[2];
            if (pipe(ready) != 0) return false;
            // Made before the fork: the child only calls what is safe between fork and exec.
            const std::string display = std::string(":").append(std::to_string(number));
            const std::string fd = std::to_string(ready[1]);
            pid_ = fork();
            if (pid_ == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                close(ready[0]);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                       "1280x1024x24", static_cast<char*>(nullptr));
                _exit(127);
            }
            close(ready[1]);
            // It writes its display number once it accepts clients; a display taken makes it exit.
            char said[16] = {};
            ssize_t got = 0;
            for (ssize_t n; got < ssize_t(sizeof said) - 1 && (n = read(ready[0], said + got, sizeof said - 1 - got)) > 0;) {
                got += n;
                if (std::strchr(said, '\n')) break;
            }
            close(ready[0]);
            if (pid_ > 0 && got > 0) {
                number_ = number;
                return true;
            }
            stop();
        }
        return false;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    ~PrivateXServer() { stop(); }
    std::string name() const { return std::string(":").append(std::to_string(number_)); }
    std::string socketPath() const { return std::string("/tmp/.X11-unix/X").append(std::to_string(number_)); }

private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// Between a client and the server: counts the client's round trips, as the times it sends after
// the server last spoke. A client waits for a reply only after sending what it had buffered, so
// requests sent together count once.
class CountingRelay {
public:
    // The client's end (for xcb_connect_to_fd), or -1.
    int start(const std::string& socketPath) {
        server_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        int ends[2];
        if (connect(server_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || pipe(stop_) != 0)
            return -1;
        client_ = ends[0];
        thread_ = std::thread([this] { relay(); });
        return ends[1];
    }
    ~CountingRelay() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        for (const int fd : {server_, client_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
    }
    int roundTrips() const { return roundTrips_.load(); }

private:
    void relay() {
        bool serverSpoke = true;
        char buffer[65536];
        for (;;) {
            pollfd fds[] = {{client_, POLLIN, 0}, {server_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0 || fds[2].revents) return;
            for (int from = 0; from < 2; ++from) {
                if (!fds[from].revents) continue;
                const ssize_t n = read(fds[from].fd, buffer, sizeof buffer);
                if (n <= 0) return;
                if (from == 0 && serverSpoke) ++roundTrips_;
                serverSpoke = from == 1;
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = write(fds[1 - from].fd, buffer + sent, size_t(n - sent));
                    if (w <= 0) return;
                    sent += w;
                }
            }
        }
    }

    int server_ = -1, client_ = -1, stop_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<int> roundTrips_{0};
};

class X11WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CI installs Xvfb (scripts/install-deps.sh): without it this fails rather than passes unseen.
        ASSERT_TRUE(server_.start()) << "Xvfb did not start";
        const int fd = relay_.start(server_.socketPath());
        ASSERT_GE(fd, 0);
        x_ = xcb_connect_to_fd(fd, nullptr);
        others_ = xcb_connect(server_.name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
        ASSERT_FALSE(xcb_connection_has_error(others_));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        root_ = screen->root;
        system_ = std::make_unique<X11WindowSystem>(x_, root_, PixelSize{screen->width_in_pixels, screen->height_in_pixels});
    }
    void TearDown() override {
        system_.reset();
        if (x_) xcb_disconnect(x_);
        if (others_) xcb_disconnect(others_);
    }

    // As the product's event loop goes on to its next turn: it waits, and is woken.
    static void nextTurn() {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }

    xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    // Until the server has done all `c` asked.
    static void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_window_t window(xcb_connection_t* c) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    // Another client's dock: a top-level window with `values` in `property` (12 or 4 CARDINALs).
    void setStrut(xcb_window_t w, const char* property, const std::vector<uint32_t>& values) {
        xcb_change_property(others_, XCB_PROP_MODE_REPLACE, w, atom(others_, property), XCB_ATOM_CARDINAL, 32,
                            uint32_t(values.size()), values.data());
        sync(others_);
    }
    xcb_window_t dock(const char* property, const std::vector<uint32_t>& values) {
        const xcb_window_t w = window(others_);
        setStrut(w, property, values);
        return w;
    }
    void warp(int x, int y) {
        xcb_warp_pointer(others_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
        sync(others_);
    }

    PrivateXServer server_;
    CountingRelay relay_;
    xcb_connection_t* x_ = nullptr;       // the window system's, through the relay
    xcb_connection_t* others_ = nullptr;  // the docks' and the user's
    xcb_window_t root_ = 0;
    std::unique_ptr<X11WindowSystem> system_;
};

// left, right, top, bottom, then each edge's start and end.
std::vector<uint32_t> bottomPartial(uint32_t height) { return {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, 1279}; }

TEST_F(X11WindowSystemTest, SkipTaskbarLeavesTheTwoStatesHoweverOftenItIsSet) {
    const xcb_window_t popup = window(x_);
    for (int opening = 0; opening < 3; ++opening) system_->skipTaskbar(popup);
    const xcb_atom_t expected[] = {atom(x_, "_NET_WM_STATE_SKIP_TASKBAR"), atom(x_, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_get_property_reply_t* state = xcb_get_property_reply(
        x_, xcb_get_property(x_, 0, popup, atom(x_, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    ASSERT_TRUE(state);
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state));
    EXPECT_EQ(std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(state) / 4),
              std::vector<xcb_atom_t>(std::begin(expected), std::end(expected)));
    std::free(state);
}

TEST_F(X11WindowSystemTest, EachTurnSeesTheDocksAsTheyAreInOneRoundTripWhileNoneCame) {
    const PixelRect screen{0, 0, 1280, 1024}, lowerHalf{0, 512, 1280, 512};
    const xcb_window_t bottom = dock("_NET_WM_STRUT_PARTIAL", bottomPartial(40));
    EXPECT_EQ(system_->dockFreeArea(screen), (PixelRect{0, 0, 1280, 984}));

    struct Step {
        const char* what;
        std::function<void()> change;
        PixelRect monitor, free;
        int roundTrips;
    } steps[] = {
        {"nothing changed", [] {}, screen, {0, 0, 1280, 984}, 1},
        {"the dock grew", [&] { setStrut(bottom, "_NET_WM_STRUT_PARTIAL", bottomPartial(60)); }, screen,
         {0, 0, 1280, 964}, 1},
        {"a dock came, and a window with no strut",
         [&] {
             dock("_NET_WM_STRUT_PARTIAL", {0, 0, 30, 0, 0, 0, 0, 0, 0, 1279, 0, 0});
             window(others_);
             sync(others_);
         },
         screen, {0, 30, 1280, 934}, 2},
        {"the first dock went", [&] {
             xcb_destroy_window(others_, bottom);
             sync(others_);
         }, screen, {0, 30, 1280, 994}, 1},
        {"an older dock, across its whole edge", [&] { dock("_NET_WM_STRUT", {25, 0, 0, 0}); }, lowerHalf,
         {25, 512, 1255, 512}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        nextTurn();
        step.change();
        const int before = relay_.roundTrips();
        EXPECT_EQ(system_->dockFreeArea(step.monitor), step.free);
        EXPECT_EQ(relay_.roundTrips() - before, step.roundTrips);
        // Another monitor in the same turn: the same reading.
        system_->dockFreeArea({0, 0, 640, 512});
        EXPECT_EQ(relay_.roundTrips() - before, step.roundTrips);
    }
    // The window gone meanwhile answered with errors, which stayed out of the event queue.
    xcb_generic_event_t* event = xcb_poll_for_event(x_);
    EXPECT_EQ(event, nullptr) << int(event->response_type);
    std::free(event);
}

TEST_F(X11WindowSystemTest, ThePointerComesWithTheDocksAndIsReadAgainInTheNextTurn) {
    warp(100, 200);
    system_->dockFreeArea({0, 0, 1280, 1024});
    warp(300, 400);
    const int before = relay_.roundTrips();
    EXPECT_EQ(system_->pointer(), (PixelPoint{100, 200}));  // as it was with the docks
    EXPECT_EQ(relay_.roundTrips(), before);

    nextTurn();
    EXPECT_EQ(system_->pointer(), (PixelPoint{300, 400}));
    // And the docks come with the pointer.
    system_->dockFreeArea({0, 0, 1280, 1024});
    EXPECT_EQ(relay_.roundTrips() - before, 1);

    nextTurn();  // a reading whose pointer nobody took
    system_->dockFreeArea({0, 0, 1280, 1024});
    nextTurn();
    warp(5, 6);
    EXPECT_EQ(system_->pointer(), (PixelPoint{5, 6}));

    // Through XWayland it is stale, even when read in this turn.
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(system_->pointer(), std::nullopt);
    qunsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace kestrelwick
