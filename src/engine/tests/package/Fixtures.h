/*
 * Supplies the package tests with a valid plugin that cases can alter, two ways to build ZIP
 * bytes, and a helper that turns an exception into its message. Package keeps its documents as
 * editable JSON and serialises them only when files() is called, so edits must come before that
 * call. makeZip goes through libzip for well-formed archives, while makeRawZip writes each field
 * itself so that sizes, checksums and attributes can be false. An empty list given to makeZip is
 * passed on to makeRawZip.
 */
#pragma once

// Small packages built in the test: JSON documents that a case can bend, and ZIP archives made
// either by libzip (real compression) or by hand (to record sizes that lie).

#include "package/JsonReaders.h"
#include "package/PackageFiles.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
#include <zip.h>

namespace zbtest
{
using zb::Json;

inline std::vector<unsigned char> bytesOf (const std::string& text) { return { text.begin(), text.end() }; }

/** A valid effect: one gain node between the input and the output, one bound parameter. */
struct Package
{
    // The ids have to agree across the documents: the binding in the graph refers to the parameter
    // "gain", and both preset members refer to "init". A case that renames one must rename the
    // other, or the package is no longer consistent.
    Json manifest = Json::parse (R"({
            "format": "zb-plugin/1", "id": "zbp_abcdefgh", "version": "1.0.0", "name": "Test",
            "kind": "effect", "engine": { "profile": "rt1" },
            "parameters": [ { "id": "gain", "slot": 1, "name": "Gain", "type": "float", "min": -24, "max": 12, "default": 0 } ],
            "presets": [ "init" ], "defaultPreset": "init", "io": { "midiIn": false } })");

    // The key becomes the file name, as in presets/init.json, and is separate from the "id" inside
    // the document, so a case can make the two differ.
    std::map<std::string, Json> presets { { "init", Json::parse (R"({ "format": "zb-preset/1", "id": "init", "name": "Init", "values": {} })") } };

    Json graph = Json::parse (R"({
            "format": "zb-graph/1",
            "main": { "nodes": [ { "id": "amp", "type": "gain@1" } ],
                      "connections": [ { "from": "input", "to": "amp.in" } ], "output": "amp.out" },
            "bindings": [ { "param": "gain", "to": [ { "target": "amp.gain" } ] } ] })");

    // Further entries, copied in first by files(), so a generated document replaces an extra one
    // of the same name.
    zb::PackageFiles extra;

    /** Turns this into an instrument: osc -> gain (VCA) driven by an adsr, summed in main. */
    Package& instrument()
    {
        manifest["kind"] = "instrument";
        manifest["io"]["midiIn"] = true;
        graph = Json::parse (R"({
                "format": "zb-graph/1",
                "voice": { "nodes": [ { "id": "osc1", "type": "osc@1" }, { "id": "env", "type": "adsr@1" }, { "id": "vca", "type": "gain@1", "params": { "amp": 0 } } ],
                           "connections": [ { "from": "osc1.out", "to": "vca.in" }, { "from": "env.out", "to": "vca.amp", "amount": 1 } ],
                           "output": "vca.out", "config": { "voices": 8, "mode": "poly", "ampEnv": "env" } },
                "main": { "nodes": [ { "id": "amp", "type": "gain@1" } ],
                          "connections": [ { "from": "voices", "to": "amp.in" } ], "output": "amp.out" },
                "bindings": [ { "param": "gain", "to": [ { "target": "amp.gain" } ] } ] })");
        return *this;
    }

    // Builds a new map on each call and leaves the package unchanged, so a case can edit it and
    // load again.
    zb::PackageFiles files() const
    {
        zb::PackageFiles f = extra;
        f["manifest.json"] = bytesOf (manifest.dump());
        for (const auto& [id, preset] : presets)
            f["presets/" + id + ".json"] = bytesOf (preset.dump());
        f["dsp/graph.json"] = bytesOf (graph.dump());
        return f;
    }
};

/** The what() of the first failure, or "" when the call succeeded. */
template <typename Fn>
std::string failureOf (Fn&& fn)
{
    // Only exceptions derived from std::exception are turned into text; others pass through to the
    // test.
    try
    {
        fn();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

struct ZipEntry
{
    std::string name;
    std::vector<unsigned char> data;
    bool deflate = true;
    const std::vector<unsigned char>* shared = nullptr; ///< used instead of data, not copied
};

// Declared ahead because makeZip uses it for the empty list.
struct RawEntry;
std::vector<unsigned char> makeRawZip (const std::vector<RawEntry>& entries);

/** A real archive written by libzip, in entry order. */
inline std::vector<unsigned char> makeZip (const std::vector<ZipEntry>& entries)
{
    if (entries.empty())
        return makeRawZip ({}); // libzip writes nothing at all for an empty archive
    zip_error_t error;
    zip_error_init (&error);
    zip_source_t* buffer = zip_source_buffer_create (nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source (buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error ("fixture: cannot create archive");
    // zip_close releases the archive's reference to the buffer. This extra reference keeps the
    // finished bytes readable afterwards, and zip_source_free below gives it up.
    zip_source_keep (buffer);

    for (const auto& e : entries)
    {
        // libzip neither copies nor frees these bytes and reads them only in zip_close, so the
        // entries and any shared vector must live until then.
        const auto* bytes = e.shared != nullptr ? e.shared->data() : e.data.data();
        const auto size = e.shared != nullptr ? e.shared->size() : e.data.size();
        zip_source_t* data = zip_source_buffer (archive, bytes, size, 0);
        // A name ending in "/" becomes a directory, which takes no source, so the unused one is
        // freed by hand. A successful zip_file_add takes over its source. Names must not be empty,
        // because back() needs a character.
        const auto index = e.name.back() == '/' ? zip_dir_add (archive, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                                : zip_file_add (archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (e.name.back() == '/')
            zip_source_free (data);
        if (index < 0)
            throw std::runtime_error ("fixture: cannot add " + e.name);
        zip_set_file_compression (archive, (zip_uint64_t) index, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    }
    // Compression and writing happen here, so a data error shows up at this point rather than when
    // an entry is added.
    if (zip_close (archive) != 0)
        throw std::runtime_error ("fixture: cannot close archive");

    zip_source_open (buffer);
    // Seeking to the end and asking for the position gives the archive's size, and the second seek
    // returns to the start for reading.
    zip_source_seek (buffer, 0, SEEK_END);
    const auto size = zip_source_tell (buffer);
    zip_source_seek (buffer, 0, SEEK_SET);
    std::vector<unsigned char> bytes ((size_t) size);
    zip_source_read (buffer, bytes.data(), (zip_uint64_t) size);
    zip_source_close (buffer);
    zip_source_free (buffer);
    zip_error_fini (&error);
    return bytes;
}

// Computes the CRC-32 that ZIP uses, bit by bit without a table. Empty data gives 0, and the text
// "123456789" gives 0xCBF43926.
inline uint32_t crc32Of (const std::vector<unsigned char>& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data)
    {
        crc ^= byte;
        // The subtraction makes a mask of all ones when the lowest bit is set and of zeros
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/** A stored (uncompressed) entry whose recorded size and CRC a case may falsify. */
struct RawEntry
{
    std::string name;
    std::vector<unsigned char> data;
    int64_t recordedSize = -1; ///< -1: the true size
    bool badCrc = false;
    uint32_t externalAttributes = 0; ///< 0x10: the DOS directory flag
};

/** A hand-made archive of stored entries, so the central directory can say anything. */
inline std::vector<unsigned char> makeRawZip (const std::vector<RawEntry>& entries)
{
    // Local headers and data go straight into the output, while the central directory grows beside
    // it and is appended at the end.
    std::vector<unsigned char> out, directory;
    // ZIP fields are little-endian, so the low byte goes first: 0x04034b50 is written as 50 4B 03
    // 04.
    const auto put16 = [] (std::vector<unsigned char>& v, uint32_t x)
    {
        v.push_back ((unsigned char) x);
        v.push_back ((unsigned char) (x >> 8));
    };
    const auto put32 = [&] (std::vector<unsigned char>& v, uint32_t x)
    {
        put16 (v, x & 0xFFFF);
        put16 (v, x >> 16);
    };

    for (const auto& e : entries)
    {
        // Taken before the header is written, because the directory must point at the start of the
        // local header.
        const uint32_t offset = (uint32_t) out.size();
        // Flipping one bit is enough to make the checksum differ from the true one.
        const uint32_t crc = crc32Of (e.data) ^ (e.badCrc ? 1u : 0u);
        const uint32_t size = e.recordedSize < 0 ? (uint32_t) e.data.size() : (uint32_t) e.recordedSize;

        put32 (out, 0x04034b50);
        put16 (out, 10);
        put16 (out, 0);
        put16 (out, 0); // stored
        put16 (out, 0);
        // A DOS date of 0x21 is day 1 plus month 1 shifted left by 5, with year 0 meaning 1980.
        put16 (out, 0x21);
        put32 (out, crc);
        // The compressed size stays true so the data can still be located; only the uncompressed
        // size after it may be false.
        put32 (out, (uint32_t) e.data.size());
        put32 (out, size);
        put16 (out, (uint32_t) e.name.size());
        put16 (out, 0);
        out.insert (out.end(), e.name.begin(), e.name.end());
        out.insert (out.end(), e.data.begin(), e.data.end());

        // The directory record repeats the checksum and sizes of the local header, so both places
        // tell the same story. The attributes and the offset exist only here.
        put32 (directory, 0x02014b50);
        put16 (directory, 20);
        put16 (directory, 10);
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0x21);
        put32 (directory, crc);
        put32 (directory, (uint32_t) e.data.size());
        put32 (directory, size);
        put16 (directory, (uint32_t) e.name.size());
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0);
        put16 (directory, 0);
        put32 (directory, e.externalAttributes);
        put32 (directory, offset);
        directory.insert (directory.end(), e.name.begin(), e.name.end());
    }

    // Must be read before the directory is appended, as it marks where the directory starts.
    const uint32_t directoryOffset = (uint32_t) out.size();
    out.insert (out.end(), directory.begin(), directory.end());
    // The end record takes 22 bytes with no comment, and is the whole archive when there are no
    // entries. The entry count is written twice, for this disk and in total, in 16 bits each.
    put32 (out, 0x06054b50);
    put16 (out, 0);
    put16 (out, 0);
    put16 (out, (uint32_t) entries.size());
    put16 (out, (uint32_t) entries.size());
    put32 (out, (uint32_t) directory.size());
    put32 (out, directoryOffset);
    put16 (out, 0);
    return out;
}
} // namespace zbtest
