/*
 * Turns the capture devices' listing into the settings dialog's camera list with its resolution
 * and rate entries, and writes the dialog's values back into the system configuration.
 * BuildCameraList files each kept device's formats under the position its name takes in names, so
 * one selected position yields both the name and the formats. ResolutionEntries and FpsEntries
 * then read one position's formats, and the second filters by the "width x height" text the first
 * one produces. ApplyConfigValues trims the text fields with TrimBlanks before comparing them with
 * the stored values.
 */
#include "console/ConfigSettings.h"

#include "core/SystemConfig.h"
#include "medialib/MediaDefaults.h"

#include <algorithm>
#include <exception>

ConfigCameraList BuildCameraList(const std::vector<VideoCaptureDevice> &devices)
{
    ConfigCameraList list;
    // No device is a failure; then each device tried decides.
    list.lastFailed = devices.empty();
    for (const auto &device : devices) {
        if (device.name.empty()) {
            list.lastFailed = false; // not tried: its name reads as no text
            continue;
        }
        list.lastFailed = !device.formatsRead;
        if (!device.formatsRead)
            continue;
        // Read before the push_back below, so it equals the index the name will get: with two
        // devices kept, their formats go under 0 and 1. A device whose formats were read but none
        // of them usable still gets a name and an empty entry.
        const int position = static_cast<int>(list.names.size());
        // operator[] creates the empty vector for this position.
        VideoFormatPairs &pairs = list.formats[position];
        for (const auto &f : device.formats) {
            if (f.fpsDenominator == 0)
                continue;
            int index = -1;
            // A nonzero return means the media library has no size index for exactly this frame
            // size, so the format is not offered.
            if (tmedia_video_get_pref_size(f.width, f.height, &index) != 0)
                continue;
            VideoFormatPair p;
            p.size = index;
            p.width = static_cast<int32_t>(f.width);
            p.height = static_cast<int32_t>(f.height);
            // Integer division rounds down: 30000 / 1001 gives 29.
            p.fps = f.fpsNumerator / f.fpsDenominator;
            pairs.push_back(p);
        }
        list.names.push_back(device.name);
    }
    return list;
}

namespace {
// The entry text and the key FpsEntries matches against come from this one function, so they
// always agree.
std::string SizeText(const VideoFormatPair &p) { return std::to_string(p.width) + " x " + std::to_string(p.height); }
} // namespace

std::vector<ResolutionEntry> ResolutionEntries(const VideoFormatPairs &formats, uint32_t configuredSize,
                                               int *selected)
{
    std::vector<ResolutionEntry> out;
    int pick = -1;
    for (const auto &p : formats) {
        const std::string text = SizeText(p);
        // Frame sizes are told apart by text: 640 x 480 at 30 and at 15 fps give one entry,
        // keeping the first format's size index.
        if (std::any_of(out.begin(), out.end(), [&](const ResolutionEntry &e) { return e.text == text; }))
            continue;
        // The sign check keeps a negative index from wrapping into a large unsigned value that
        // could equal configuredSize.
        if (p.size >= 0 && static_cast<uint32_t>(p.size) == configuredSize)
            pick = static_cast<int>(out.size());
        out.push_back({text, p.size});
    }
    if (selected)
        *selected = pick;
    return out;
}

std::vector<uint32_t> FpsEntries(const VideoFormatPairs &formats, const std::string &resolutionText,
                                 uint32_t configuredFps, int *selected)
{
    std::vector<uint32_t> out;
    int pick = -1;
    for (const auto &p : formats) {
        // resolutionText must match exactly, as in "640 x 480", so it should be an entry text from
        // ResolutionEntries.
        if (SizeText(p) != resolutionText || std::find(out.begin(), out.end(), p.fps) != out.end())
            continue;
        if (p.fps == configuredFps)
            pick = static_cast<int>(out.size());
        out.push_back(p.fps);
    }
    if (selected)
        *selected = pick;
    return out;
}

std::string TrimBlanks(const std::string &text)
{
    // Only these four characters count as blanks; other whitespace stays in the text.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    // Stopping at b makes an all-blank text give an empty string.
    while (e > b && blank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

void ApplyConfigValues(CSystemConfig &config, const ConfigDialogValues &values)
{
    // A key that cannot be written does not stop the values after it: the configuration
    // takes every one, and the first failure is reported once all were tried.
    std::exception_ptr failed;
    // Only EIniFileException is held back; any other exception leaves at once, and the values
    // after it are not written.
    const auto apply = [&failed](const auto &set) {
        try {
            set();
        } catch (const EIniFileException &) {
            if (!failed)
                failed = std::current_exception();
        }
    };
    const std::string title = TrimBlanks(values.title);
    // Compared after trimming, so a stored "Ops" is not rewritten when the field holds " Ops ".
    if (title != config.GetTitle())
        apply([&] { config.SetTitle(title); });
    const std::string department = TrimBlanks(values.department);
    if (department != config.GetDepartment())
        apply([&] { config.SetDepartment(department); });
    const std::string path = TrimBlanks(values.recordPath);
    // An empty folder is never written, and the stored one is kept.
    if (!path.empty() && path != config.GetRecordPath())
        apply([&] { config.SetRecordPath(path); });
    // -1 marks a list without a selection, so only a chosen camera, size or rate is written.
    if (values.cameraPosition >= 0)
        apply([&] { config.SetCameraId(values.cameraPosition); });
    if (values.sizeIndex >= 0)
        apply([&] { config.SetResolution(values.sizeIndex); });
    if (values.fps >= 0)
        apply([&] { config.SetFps(values.fps); });
    apply([&] { config.SetCameraPreview(values.cameraPreview); });
    if (failed)
        std::rethrow_exception(failed);
}
