/*
 * Gives code that knows only SettingsIO access to single keys in the shared SettingsStore.
 * Arguments and results pass through unchanged, so defaults, conversions and failures are the
 * store's own, and the per-key guard used at start-up does not apply here.
 */
#pragma once

#include "core/settingsio.h"
#include "core/settingsstore.h"

namespace tarvik {

// Single keys of Tarvik.ini, for the windows, through the settings store.
class StoreSettingsIO : public SettingsIO {
public:
    explicit StoreSettingsIO(SettingsStore& store) : store_(store) {}

    std::int32_t GetSettingInt(const std::string& section, const std::string& key,
                               std::int32_t def) override {
        return store_.GetSettingInt(section, key, def);
    }
    bool GetSettingBool(const std::string& section, const std::string& key, bool def) override {
        return store_.GetSettingBool(section, key, def);
    }
    std::string GetSettingStr(const std::string& section, const std::string& key,
                              const std::string& def) override {
        return store_.GetSettingStr(section, key, def);
    }
    void WriteSetting(const std::string& section, const std::string& key, const std::string& value) override {
        store_.WriteSetting(section, key, value);
    }

private:
    // Held by reference and not owned, so the store must outlive this object.
    SettingsStore& store_;
};

}  // namespace tarvik
