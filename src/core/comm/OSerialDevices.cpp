/*
 * Lists the serial device nodes under a /dev-like root and names them for a person choosing one,
 * reading adapter names from a /sys-like tree. ListUnder gathers the /dev/serial/by-id links first
 * and then the ttyUSB, ttyACM and ttyS nodes, each group sorted by Entries. FindSerialDevices
 * resolves each entry to its tty name. It drops on-board ports with no UART and ttys already
 * listed under a by-id link. It takes the name from the USB descriptors or, failing that, from the
 * by-id link's own name.
 */
#include "comm/OSerialDevices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// Entries of dir whose name starts with prefix, sorted naturally enough for
// ports (ttyS2 before ttyS10).
std::vector<std::string> Entries(const char* dir, const std::string& prefix)
{
    std::vector<std::string> found;
    std::error_code ec;
    // A missing or unreadable directory sets ec and ends the loop, so the result is an empty list
    // and nothing is thrown.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        // An empty prefix matches every entry, which is how the by-id folder is taken whole.
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(it->path().string());
    }
    // Shorter names come first, then text order: "ttyS2" (5 characters) sorts before "ttyS10" (6),
    // which plain string order would reverse.
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b)
              { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return found;
}

std::vector<std::string> ListUnder(const std::string& devRoot)
{
    // The by-id links come before the kernel names so that FindSerialDevices records their ttys
    // before it meets the same tty under its own name.
    std::vector<std::string> devices = Entries((devRoot + "/serial/by-id").c_str(), "");
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"})
    {
        std::vector<std::string> more = Entries(devRoot.c_str(), prefix);
        devices.insert(devices.end(), more.begin(), more.end());
    }
    return devices;
}

std::string FirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing carriage returns and spaces are dropped; a missing file reads as an empty line.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The USB descriptors' names of the adapter behind a tty: the first folder
// above the tty's device that has a product.
std::string UsbName(const fs::path& ttyDevice)
{
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDevice, ec);
    // Climbs at most six levels from the resolved device, stopping at the root or as soon as
    // canonical or exists reports an error.
    for (int up = 0; !ec && up < 6 && dir.has_relative_path(); ++up, dir = dir.parent_path())
        if (fs::exists(dir / "idVendor", ec))
        {
            const std::string maker = FirstLine(dir / "manufacturer");
            const std::string product = FirstLine(dir / "product");
            // A product that already begins with the maker's name is used alone (maker "X" and
            // product "X Cable" give "X Cable"); otherwise the two are joined with a space, or
            // whichever one is present is used.
            if (product.empty() || product.starts_with(maker))
                return product.empty() ? maker : product;
            return maker.empty() ? product : maker + " " + product;
        }
    return std::string();
}

// "usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0": FTDI FT232R USB UART.
std::string ByIdName(const std::string& name)
{
    std::string text = name;
    if (text.starts_with("usb-"))
        text = text.substr(4);
    // Cuts everything from the last "-if" on, which removes an interface suffix such as
    // "-if00-port0".
    if (const size_t suffix = text.rfind("-if"); suffix != std::string::npos)
        text = text.substr(0, suffix);
    // The serial number ends the name after the last underscore.
    if (const size_t serial = text.rfind('_'); serial != std::string::npos)
        text = text.substr(0, serial);
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}
} // namespace

std::vector<std::string> ListSerialDevices()
{
    return ListUnder("/dev");
}

std::vector<OSerialDevice> FindSerialDevices(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<OSerialDevice> found;
    std::set<std::string> named; // ttys already listed under a stable name
    std::error_code ec;
    for (const std::string& path : ListUnder(devRoot))
    {
        // A by-id link resolves to its tty node; if it cannot be resolved, the path's own file
        // name serves as the tty name.
        const fs::path target = fs::canonical(path, ec);
        const std::string tty =
            ec ? fs::path(path).filename().string() : target.filename().string();
        const bool byId = path.find("/serial/by-id/") != std::string::npos;
        // By-id entries are always kept; a kernel-named node is skipped when a by-id link has
        // already listed its tty.
        if (!byId && named.count(tty))
            continue;
        const fs::path cls = fs::path(sysRoot) / "class" / "tty" / tty;
        OSerialDevice device{path, std::string()};
        if (tty.starts_with("ttyS"))
        {
            // Every possible on-board port has a node; a UART answers behind few.
            const std::string type = FirstLine(cls / "type");
            // An empty or "0" type in the tty's class folder means no UART answers behind that
            // node.
            if (type.empty() || type == "0")
                continue;
            device.m_strName = "serial port";
        }
        else
        {
            device.m_strName = UsbName(cls / "device");
            // The link name is only a fallback, used when the USB descriptors gave nothing.
            if (device.m_strName.empty() && byId)
                device.m_strName = ByIdName(fs::path(path).filename().string());
        }
        if (byId)
            named.insert(tty);
        found.push_back(device);
    }
    return found;
}
