// Delivery by name and sender, removal, and main-queue delivery from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"

using namespace quenvale::platform;

// Posts notifications and counts or records which observers hear them. A center made without a
// queue is used for delivery on the posting thread; one given a ManualMainQueue lets the tests
// hold back deliveries posted from another thread until runUntilIdle(). The final test does the
// same for ChangeSignal, a plain list of callbacks without names or senders.
TEST(NotificationCenter, FiltersByNameAndSenderAndCarriesUserInfo) {
    NotificationCenter center;
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    center.addObserver("A", nullptr, Delivery::postingThread, [&](const Notification& n) {
        seen.push_back("A:" + (n.value<std::string>("screenID") ? *n.value<std::string>("screenID") : "-"));
    });
    center.addObserver("A", &sender, Delivery::postingThread,
                       [&](const Notification&) { seen.push_back("A@sender"); });
    // An empty name matches all names, so this observer sees both posts.
    center.addObserver("", nullptr, Delivery::postingThread,
                       [&](const Notification& n) { seen.push_back("*" + n.name); });
    // The post comes from other, so the observer bound to &sender stays silent; the later "B" has
    // the right sender but the wrong name.
    center.post("A", &other, {{"screenID", std::string("s1")}});
    center.post("B", &sender);
    EXPECT_EQ(seen, (std::vector<std::string>{"A:s1", "*A", "*B"}));
}

TEST(NotificationCenter, RemovedObserversAreNotCalledEvenForQueuedDeliveries) {
    ManualMainQueue q;
    NotificationCenter center(&q);
    int calls = 0;
    auto token = center.addObserver("N", nullptr, Delivery::mainQueue, [&](const Notification&) { ++calls; });
    std::thread([&] { center.post("N"); }).join();  // queued: posted off the main thread
    // The delivery is already waiting in the queue, so the removal has to be looked at again when
    // it runs.
    center.removeObserver(token);
    q.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, MainQueueDeliveryIsQueuedFromOtherThreadsAndInlineOnMain) {
    ManualMainQueue q;
    NotificationCenter center(&q);
    int calls = 0;
    center.addObserver("N", nullptr, Delivery::mainQueue, [&](const Notification&) { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 1);
    std::thread([&] { center.post("N"); }).join();
    EXPECT_EQ(calls, 1);
    q.runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ScopedObservationRemovesItself) {
    NotificationCenter center;
    int calls = 0;
    {
        ScopedObservation scoped(center, center.addObserver("N", nullptr, Delivery::postingThread,
                                                            [&](const Notification&) { ++calls; }));
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, 1);
}

#include "Platform/ChangeSignal.hpp"

TEST(ChangeSignal, CallsSubscribersInOrderAndHonoursUnsubscribeDuringEmit) {
    ChangeSignal signal;
    std::vector<int> calls;
    // Declared first so that the first subscriber can capture it; the real token is filled in
    // below, before emit().
    ChangeSignal::Token second = 0;
    signal.subscribe([&] {
        calls.push_back(1);
        signal.unsubscribe(second);
    });
    second = signal.subscribe([&] { calls.push_back(2); });
    signal.subscribe([&] { calls.push_back(3); });
    signal.emit();
    // The first subscriber now unsubscribes a token that is already gone, which leaves the others
    // untouched.
    signal.emit();
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 1, 3}));
    EXPECT_EQ(signal.subscriberCount(), 2u);
}
