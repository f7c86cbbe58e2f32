// Linked against the real hidapi and run with the simulated bus preloaded:
// the devices named by QUARNEL_HIDSIM must answer in place of real ones.
#include <hidapi/hidapi.h>

#include <cstdio>
#include <cstring>

int main()
{
    if (hid_init() != 0)
        return 1;
    int vendorInterfaces = 0;
    char dongle[256] = {};
    hid_device_info* list = hid_enumerate(0x3329, 0);
    for (hid_device_info* it = list; it; it = it->next) {
        if (it->usage_page != 0xFF13 || it->usage != 1)
            continue;
        ++vendorInterfaces;
        if (it->product_id == 0x4B18)
            std::snprintf(dongle, sizeof dongle, "%s", it->path);
    }
    hid_free_enumeration(list);
    if (vendorInterfaces != 2 || !dongle[0]) {
        std::fprintf(stderr, "expected a simulated headset and dongle, found %d vendor interfaces\n", vendorInterfaces);
        return 1;
    }

    hid_device* device = hid_open_path(dongle);
    if (!device)
        return 1;
    // The dongle's own firmware version: acknowledgement first.
    unsigned char report[62] = {0x06, 0x07, 0x00, 0x05, 0x5A, 0x03, 0x00, 0x07, 0x1C, 0x00};
    const unsigned char ack[] = {0x05, 0x5B, 0x03, 0x00, 0x07, 0x1C, 0x00};
    bool ok = hid_write(device, report, sizeof report) == sizeof report;
    std::memset(report, 0, sizeof report);
    report[0] = 0x07;
    ok = ok && hid_get_input_report(device, report, sizeof report) == sizeof report;
    ok = ok && report[1] == sizeof ack && std::memcmp(report + 3, ack, sizeof ack) == 0;
    hid_close(device);
    hid_exit();
    if (!ok)
        std::fprintf(stderr, "the simulated dongle did not answer\n");
    return ok ? 0 : 1;
}
