// The owning event and shared-memory types.
#include "os/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

TEST(Event, ManualResetStaysSignalledAutoResetLetsOneThrough) {
    os::Event manual = os::Event::create(true);
    ASSERT_TRUE(manual);
    EXPECT_FALSE(manual.wait(0));
    // Nothing sets the event meanwhile, so a wait with a non-zero timeout must also end in false.
    EXPECT_FALSE(manual.wait(20));
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait());
    manual.reset();
    EXPECT_FALSE(manual.wait(0));

    os::Event automatic = os::Event::create(false);
    ASSERT_TRUE(automatic);
    automatic.set();
    EXPECT_TRUE(automatic.wait(0));
    // The wait before used up the only signal, with no call to reset().
    EXPECT_FALSE(automatic.wait(0));
}

TEST(Event, MovedEventKeepsItsStateAndTheOldOneIsEmpty) {
    os::Event a = os::Event::create(true);
    // Set before the move, so that a true wait on b shows the state moved along.
    a.set();
    os::Event b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_FALSE(a.wait(0));
    EXPECT_TRUE(b.wait(0));
}

TEST(SharedMemory, TheSecondOpenerSeesTheFirstOnesBytes) {
    // The clock count keeps names of separate runs apart; a block already there would fail the
    // checks for existed and zero bytes.
    const std::wstring name =
        L"vorn_unit_shared_" + std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
    // Starts as the opposite of the expected result, so the call must write it.
    bool existed = true;
    os::SharedMemory first = os::SharedMemory::createOrOpen(name, 2092, existed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(existed);
    EXPECT_EQ(first.size(), 2092u);
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first.data()[i], 0) << "a new block is zero";
    // 2088 + 4 = 2092: the last four bytes, so the second view must reach the end.
    std::memcpy(first.data() + 2088, "abcd", 4);

    os::SharedMemory second = os::SharedMemory::createOrOpen(name, 2092, existed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed);
    EXPECT_EQ(0, std::memcmp(second.data() + 2088, "abcd", 4));
    // Now the other direction: a private copy would leave first unchanged.
    second.data()[0] = 0x5A;
    EXPECT_EQ(first.data()[0], 0x5A);
}

}  // namespace
