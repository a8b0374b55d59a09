// NetworkMonitor: watches one adapter through rtnetlink link and address notices and reports when its network
// goes away.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace gige {

/// Created with each device. Its thread waits for rtnetlink notices; after
/// each batch it checks whether the registered adapter is still up, running
/// and addressed, and when it is not it calls the owner once (again only
/// after the adapter came back and went away once more). The owner is called
/// on the monitor's thread without the monitor's lock held. Without a
/// netlink socket the monitor stays inert. The destructor stops and joins
/// the thread, so the owner must outlive the monitor.
class NetworkMonitor {
public:
    using Owner = std::function<void(const std::string &adapterName)>;

    NetworkMonitor();
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor &) = delete;
    NetworkMonitor &operator=(const NetworkMonitor &) = delete;

    /// 1 when `adapterName` (a network interface name) is up and addressed now,
    /// and the owner is stored (replacing an earlier registration); 0 otherwise,
    /// changing nothing.
    int Register(Owner owner, const std::string &adapterName);
    bool isWatching() const { return netlinkFd_ >= 0; }

    /// True when the interface of that name is up, running and has an IPv4 address.
    static bool adapterConnected(const std::string &adapterName);

private:
    void run();
    void onChange();

    int netlinkFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;  // guards owner_, adapter_, connected_
    Owner owner_;
    std::string adapter_;
    bool connected_ = false;
    std::thread thread_;
};

}  // namespace gige
