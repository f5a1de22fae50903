#include "serial/port_watch.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/posix/port_links.h"

namespace tellwick {
namespace {

// udevd announces a device once its rules have run (the /dev/serial links exist by then).
// Without udevd, as in many containers, the kernel's own announcements are all there is.
const char* MonitorSource() {
    return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

struct PortWatch::State {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    int links = -1;  // inotify on the directory of port links
    int ready = -1;  // epoll over both
    std::string failure;

    void Note(std::string reason) {
        if (!failure.empty())
            failure += "; ";
        failure += std::move(reason);
    }

    void OpenMonitor() {
        context = udev_new();
        if (context == nullptr) {
            Note(Reason("udev"));
            return;
        }
        monitor = udev_monitor_new_from_netlink(context, MonitorSource());
        if (monitor == nullptr ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            Note(Reason("udev monitor"));
            return;
        }
        const int fd = udev_monitor_get_fd(monitor);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        Add(fd);
    }

    void WatchLinks(const std::string& directory) {
        if (directory.empty())
            return;
        links = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (links < 0 || ::inotify_add_watch(links, directory.c_str(),
                                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                 IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
            Note(Reason(directory.c_str()));
            return;
        }
        Add(links);
    }

    void Add(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(ready, EPOLL_CTL_ADD, fd, &event) != 0)
            Note(Reason("epoll"));
    }

    bool DrainMonitor() {
        bool any = false;
        if (monitor == nullptr)
            return any;
        while (udev_device* device = udev_monitor_receive_device(monitor)) {
            any = true;
            udev_device_unref(device);
        }
        return any;
    }

    bool DrainLinks() {
        bool any = false;
        if (links < 0)
            return any;
        alignas(inotify_event) char buffer[4096];
        while (::read(links, buffer, sizeof buffer) > 0) any = true;
        return any;
    }

    ~State() {
        if (ready >= 0)
            ::close(ready);
        if (links >= 0)
            ::close(links);
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        if (context != nullptr)
            udev_unref(context);
    }
};

PortWatch::PortWatch(void*) : state_(std::make_unique<State>()) {
    state_->ready = ::epoll_create1(EPOLL_CLOEXEC);
    if (state_->ready < 0) {
        state_->Note(Reason("epoll"));
        return;
    }
    state_->OpenMonitor();
    state_->WatchLinks(PortLinkDirectory());
}

PortWatch::~PortWatch() = default;

const std::string& PortWatch::failure() const {
    return state_->failure;
}

int PortWatch::descriptor() const {
    return state_->ready;
}

bool PortWatch::TakeNotices() {
    // Both are drained: a notice left behind would keep the descriptor readable.
    const bool from_monitor = state_->DrainMonitor();
    const bool from_links = state_->DrainLinks();
    return from_monitor || from_links;
}

bool PortWatch::IsDeviceChange(unsigned, std::uintptr_t) {
    return false;
}

}  // namespace tellwick
