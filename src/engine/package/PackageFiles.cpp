#include "package/PackageFiles.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <zip.h>

namespace zb
{
namespace
{
    // The smallest ZIP is its 22-byte end record; libzip would open less as an empty archive.
    constexpr size_t kMinArchiveBytes = 22;

    struct ArchiveCloser
    {
        void operator() (zip_t* z) const { zip_discard (z); }
    };

    struct FileCloser
    {
        void operator() (zip_file_t* f) const { zip_fclose (f); }
    };

    using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

    struct Record
    {
        zip_uint64_t index;
        std::string name;
        zip_uint64_t size;
    };

    // A name ending in "/" or the DOS directory flag marks a directory record; some writers
    // set only the flag.
    bool isDirectory (zip_t* archive, zip_uint64_t index, const std::string& name)
    {
        if (! name.empty() && name.back() == '/')
            return true;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes (archive, index, ZIP_FL_UNCHANGED, &system, &attributes) != 0)
            return false;
        return (attributes & 0x10u) != 0;
    }

    std::vector<unsigned char> extract (zip_t* archive, const Record& record)
    {
        const auto fail = [&]
        { return std::runtime_error ("cannot extract " + record.name); };

        std::unique_ptr<zip_file_t, FileCloser> file (zip_fopen_index (archive, record.index, 0));
        if (file == nullptr)
            throw fail();

        // Grown as bytes really arrive, so an entry that lies about its size costs only what
        // it holds; never read past the recorded size.
        constexpr size_t chunk = 1 << 16;
        std::vector<unsigned char> bytes;
        bytes.reserve (std::min<size_t> ((size_t) record.size, chunk));
        while (bytes.size() < record.size)
        {
            const size_t want = std::min<size_t> (chunk, (size_t) record.size - bytes.size());
            const size_t at = bytes.size();
            bytes.resize (at + want);
            const auto n = zip_fread (file.get(), bytes.data() + at, want);
            if (n <= 0)
                throw fail(); // short entry or a corrupt stream
            bytes.resize (at + (size_t) n);
        }

        // Read on to the end: the CRC is checked there, and an entry that inflates to more
        // than its recorded size is refused rather than trusted.
        unsigned char extra;
        if (zip_fread (file.get(), &extra, 1) != 0)
            throw fail();

        return bytes;
    }
} // namespace

PackageFiles readPackage (const void* bytes, size_t size)
{
    if (bytes == nullptr || size < kMinArchiveBytes)
        throw std::runtime_error ("not a zip archive");

    zip_error_t error;
    zip_error_init (&error);
    zip_source_t* source = zip_source_buffer_create (bytes, size, 0, &error);
    if (source == nullptr)
    {
        zip_error_fini (&error);
        throw std::runtime_error ("not a zip archive");
    }

    Archive archive (zip_open_from_source (source, ZIP_RDONLY, &error));
    zip_error_fini (&error);
    if (archive == nullptr)
    {
        zip_source_free (source);
        throw std::runtime_error ("not a zip archive");
    }

    const auto count = zip_get_num_entries (archive.get(), 0);
    std::vector<Record> records;
    records.reserve (count > 0 ? (size_t) count : 0);

    // First the central directory alone, so a bomb is refused before anything inflates.
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t stat;
        zip_stat_init (&stat);
        if (zip_stat_index (archive.get(), (zip_uint64_t) i, ZIP_FL_ENC_RAW, &stat) != 0)
            continue;
        if ((stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
            continue;

        std::string name (stat.name);
        if (isDirectory (archive.get(), (zip_uint64_t) i, name))
            continue;

        if (stat.size > kMaxEntryBytes)
            throw std::runtime_error ("entry too large");

        total += stat.size;
        if (total > kMaxPackageBytes)
            throw std::runtime_error ("larger than 50 MB uncompressed");

        records.push_back ({ (zip_uint64_t) i, std::move (name), stat.size });
    }

    PackageFiles files;
    for (const auto& record : records)
        files[record.name] = extract (archive.get(), record); // a later duplicate replaces the earlier

    return files;
}
} // namespace zb
