// The host kernel breaks a test the way the verifier stops the machine: each rule below, broken once,
// ends the process with the rule's text. The drivers' own tests run under these rules, so a core
// that breaks one fails there; these cases show that the fake catches each rule at all.
#include <gtest/gtest.h>

#include <functional>

#include "drivers/kernel/host_kernel.h"
#include "drivers/virtual_hid/hid_core.h"

namespace tw3::kernel {
namespace {

using host::AtIrql;

struct Rule {
    const char* what;
    std::function<void()> breakIt;
    const char* message;
};

TEST(KernelRulesDeathTest, EachBrokenRuleEndsTheTest) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    static SpinLock lock;
    static Request request;
    static std::vector<host::FakeHubDriver> hubs;
    const uint8_t command[30] = {7, 'C', 'C', 0, 0x03, 0, 0xD9, 0x04, 0x19, 0x28};
    const Rule rules[] = {
        {"a PASSIVE-only call under a spin lock",
         [&] {
             hubs = {{u"\\Driver\\usbhub", {}}};
             host::SetHubDrivers(&hubs);
             SpinLockInit(lock);
             SpinLockAcquire(lock);
             vhid::PortCommand(command, 30);
         },
         "ObReferenceObjectByName called above PASSIVE_LEVEL"},
        {"the token asked at DISPATCH_LEVEL",
         [] {
             Principal* p = RequestorReference(&request);
             AtIrql dispatch(kDispatchLevel);
             PrincipalIsAdministrator(p);
         },
         "token queried above PASSIVE_LEVEL"},
        {"the requestor's session asked at DISPATCH_LEVEL",
         [] {
             AtIrql dispatch(kDispatchLevel);
             uint32_t s;
             RequestorSession(&request, &s);
         },
         "IoGetRequestorSessionId called above APC_LEVEL"},
        {"a spin lock taken twice by one thread",
         [] {
             SpinLockInit(lock);
             SpinLockAcquire(lock);
             SpinLockAcquire(lock);
         },
         "spin lock acquired twice by one thread"},
        {"a spin lock released that is not held",
         [] {
             SpinLockInit(lock);
             SpinLockRelease(lock, kPassiveLevel);
         },
         "release of a spin lock this thread does not hold"},
        {"a spin lock taken above DISPATCH_LEVEL",
         [] {
             AtIrql high(kDispatchLevel + 1);
             SpinLockAcquire(lock);
         },
         "spin lock acquired above DISPATCH_LEVEL"},
        {"a request completed under a spin lock",
         [] {
             SpinLockInit(lock);
             SpinLockAcquire(lock);
             RequestComplete(&request, kSuccess, 0);
         },
         "request completed with a spin lock held"},
        {"a request completed twice",
         [] {
             RequestComplete(&request, kSuccess, 0);
             RequestComplete(&request, kSuccess, 0);
         },
         "request completed twice"},
        {"a request completed with its cancel routine armed",
         [] {
             RequestArmCancel(
                 &request, [](void*, Request*) noexcept {}, nullptr);
             RequestComplete(&request, kSuccess, 0);
         },
         "cancel routine still armed"},
        {"a cancel routine set on a completed request",
         [] {
             RequestComplete(&request, kSuccess, 0);
             RequestArmCancel(
                 &request, [](void*, Request*) noexcept {}, nullptr);
         },
         "cancel routine set on a completed request"},
        {"STATUS_PENDING returned for a request not marked pending", [] { host::Dispatched(request, kPending); },
         "STATUS_PENDING returned for a request not marked pending"},
        {"a request marked pending but completed by its dispatch",
         [] {
             RequestMarkPending(&request);
             host::Dispatched(request, kSuccess);
         },
         "marked pending but its dispatch did not return STATUS_PENDING"},
        {"pool taken above DISPATCH_LEVEL",
         [] {
             AtIrql high(kDispatchLevel + 1);
             PoolAllocate(8, PoolTag("test"));
         },
         "non-paged pool allocated above DISPATCH_LEVEL"},
        {"a block freed with another tag", [] { PoolFree(PoolAllocate(8, PoolTag("aaaa")), PoolTag("bbbb")); },
         "block freed with a tag it was not allocated with"},
        {"a work item freed while queued",
         [] {
             Work* w = WorkAllocate(nullptr);
             WorkQueue(
                 w, [](Work*, void*) noexcept {}, nullptr);
             WorkFree(w);
         },
         "work item freed while it is queued"},
        {"a remove lock waited on at DISPATCH_LEVEL",
         [] {
             static RemoveLock remove;
             RemoveLockInit(remove, 1);
             RemoveLockAcquire(remove, nullptr);
             AtIrql dispatch(kDispatchLevel);
             RemoveLockReleaseAndWait(remove, nullptr);
         },
         "remove lock waited on above PASSIVE_LEVEL"},
        {"a remove lock released more often than acquired",
         [] {
             static RemoveLock remove;
             RemoveLockInit(remove, 1);
             RemoveLockRelease(remove, nullptr);
         },
         "remove lock released more often than acquired"},
        {"a device property asked of an FDO",
         [&] {
             host::FakeHubDevice fdo;
             fdo.pdo = false;
             hubs = {{u"\\Driver\\usbhub", {fdo}}};
             host::SetHubDrivers(&hubs);
             HubDriver* d = HubDriverReference(u"\\Driver\\usbhub");
             HubDevice* list[1];
             uint32_t n = 0;
             HubDriverDevices(d, list, 1, &n);
             char16_t id[64];
             uint32_t bytes;
             HubDeviceHardwareId(list[0], id, sizeof id, &bytes);
         },
         "not a PDO \\(bug check 0xCA\\)"},
        {"a device object used after its reference is gone",
         [&] {
             hubs = {{u"\\Driver\\usbhub", {host::FakeHubDevice{}}}};
             host::SetHubDrivers(&hubs);
             HubDriver* d = HubDriverReference(u"\\Driver\\usbhub");
             HubDevice* list[1];
             uint32_t n = 0;
             HubDriverDevices(d, list, 1, &n);
             HubDeviceRelease(list[0]);
             HubDeviceTopReference(list[0]);
         },
         "device object used without a reference"},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.what);
        EXPECT_DEATH(r.breakIt(), r.message);
    }
}

// The same calls within the rules pass: a cancel routine runs at DISPATCH_LEVEL and may take a spin
// lock there, work runs at PASSIVE_LEVEL, and a released lock gives back the level it found.
TEST(KernelRules, KeptRulesPass) {
    SpinLock lock;
    SpinLockInit(lock);
    {
        AtIrql apc(kApcLevel);
        const LockLevel previous = SpinLockAcquire(lock);
        EXPECT_EQ(previous, kApcLevel);
        EXPECT_EQ(CurrentIrql(), kDispatchLevel);
        SpinLockRelease(lock, previous);
        EXPECT_EQ(CurrentIrql(), kApcLevel);
    }
    static Irql seen;
    Request r;
    ASSERT_TRUE(RequestArmCancel(
        &r,
        [](void* context, Request* cancelled) noexcept {
            seen = CurrentIrql();
            auto* l = static_cast<SpinLock*>(context);
            const LockLevel level = SpinLockAcquire(*l);
            SpinLockRelease(*l, level);
            RequestComplete(cancelled, kCancelled, 0);
        },
        &lock));
    EXPECT_TRUE(host::Cancel(r));
    EXPECT_EQ(seen, kDispatchLevel);
    Work* w = WorkAllocate(nullptr);
    WorkQueue(
        w,
        [](Work* work, void*) noexcept {
            seen = CurrentIrql();
            WorkFree(work);
        },
        nullptr);
    {
        AtIrql dispatch(kDispatchLevel);
        EXPECT_EQ(host::RunQueuedWork(), 1);
    }
    EXPECT_EQ(seen, kPassiveLevel);
    EXPECT_EQ(host::Leftovers(), "");
}

} // namespace
} // namespace tw3::kernel
