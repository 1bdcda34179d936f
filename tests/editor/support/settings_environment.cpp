#include "editor/support/isolated_settings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// World reactions read the preferred mesh format from the settings store, so
// every test of this program gets a store of its own unless it makes one.
class IsolatedSettingsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { settings_ = std::make_unique<editor::testing::IsolatedSettings>(); }
    void TearDown() override { settings_.reset(); }

private:
    std::unique_ptr<editor::testing::IsolatedSettings> settings_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new IsolatedSettingsEnvironment);

} // namespace
