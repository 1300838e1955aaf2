// Host stand-in for the registry: the table that registry_host.h fills.
#include <string.h>
#include <strings.h>

#include <map>
#include <string>

#include "registry_host.h"

namespace platform {

namespace {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
using Values = std::map<std::string, std::string, NoCaseLess>;
using Keys = std::map<std::string, Values, NoCaseLess>;

Keys g_hives[3];

Keys& hive(RegistryRoot root) {
    return g_hives[root == ROOT_CURRENT_USER ? 0 : root == ROOT_LOCAL_MACHINE ? 1 : 2];
}

}  // namespace

RegistryRead readRegistryText(RegistryRoot root, const char* key, const char* value, char* buffer,
                              size_t size) {
    const Keys& keys = hive(root);
    auto k = keys.find(key);
    if (k == keys.end()) return REGISTRY_NO_KEY;
    auto v = k->second.find(value ? value : "");
    // A value that does not fit is refused whole, as the system refuses it.
    if (v == k->second.end() || v->second.size() + 1 > size) return REGISTRY_NO_VALUE;
    memcpy(buffer, v->second.c_str(), v->second.size() + 1);
    buffer[size - 1] = '\0';
    return REGISTRY_READ;
}

namespace host {
void addRegistryKey(RegistryRoot root, const std::string& key) { hive(root)[key]; }
void setRegistryValue(RegistryRoot root, const std::string& key, const std::string& value,
                      const std::string& data) {
    hive(root)[key][value] = data;
}
void clearRegistry() {
    for (Keys& keys : g_hives) keys.clear();
}
}  // namespace host

}  // namespace platform
