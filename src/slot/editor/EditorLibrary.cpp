// The library view: audio rows, auditions, the one download at a time, and drags into the DAW.
#include "slot/editor/HostEditor.h"

#include "slot/download/AudioDownload.h"
#include "slot/index/AudioIndex.h"

namespace zbhost
{
namespace
{
    // Marks a drag description as an audio row: row 3 travels as "zb-audio:3", written by
    // getDragSourceDescription and parsed again when the drag leaves the window.
    constexpr const char* dragPrefix = "zb-audio:";

    juce::String promptLine (const juce::String& prompt)
    {
        // Each line break pair becomes two spaces to keep the row on one line, and the text is cut
        // at 160 characters.
        return prompt.replace ("\r\n", "  ").substring (0, 160);
    }
} // namespace

bool HostEditor::hasLocalFile (const AudioRecord& record) const
{
    // Looks at the disk on each call, so a file deleted after its download counts as not local.
    // The path is tested before a File is made from it, because juce::File expects an absolute
    // one.
    return record.local_file.isNotEmpty() && juce::File::isAbsolutePath (record.local_file) && juce::File (record.local_file).existsAsFile();
}

juce::var HostEditor::audioRow (const AudioRecord& record) const
{
    const bool local = hasLocalFile (record);
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", record.id);
    o->setProperty ("title", record.title);
    o->setProperty ("detail", record.detailLine());
    o->setProperty ("prompt", promptLine (record.prompt));
    o->setProperty ("local", local);
    // Testing local first keeps a record without a file from matching, whatever the player
    // reports.
    o->setProperty ("playing", local && host.audition.currentFile() == record.local_file);
    o->setProperty ("downloading", record.id == downloadingId);
    return juce::var (o);
}

juce::var HostEditor::pluginRows() const
{
    juce::Array<juce::var> rows;
    for (const auto& entry : scanLibrary (host.instrument))
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("file", entry.file.getFullPathName());
        o->setProperty ("name", entry.name);
        o->setProperty ("version", entry.version);
        o->setProperty ("category", entry.category);
        o->setProperty ("description", entry.description);
        rows.add (juce::var (o));
    }
    return rows;
}

// Replaces all rows, so a row number obtained earlier may now mean another record or none; the
// methods that take one check its range again.
void HostEditor::searchAudio (const juce::String& query)
{
    audioRows = AudioIndex::instance().search (query);
}

// Toggles the audition of a saved file, shows a hint for saved MIDI, or starts a download for a
// record without a file. The page learns of the change from zbLibraryChanged.
void HostEditor::audioClicked (int row)
{
    if (row < 0 || row >= (int) audioRows.size())
        return;
    // A copy, because the download thread still needs the record after this call returns, when a
    // search may have replaced audioRows.
    const auto record = audioRows[(size_t) row];

    if (hasLocalFile (record))
    {
        if (record.kind == "MIDI")
        {
            showMessage ("MIDI: drag it onto a track in your DAW.", false);
            return;
        }
        const juce::File file (record.local_file);
        if (host.audition.currentFile() == record.local_file)
            host.audition.stop();
        else if (! host.audition.play (file))
            showMessage ("Couldn't play " + file.getFileName(), true);
        controls.list.repaint();
        emit ("zbLibraryChanged", juce::var::undefined());
        return;
    }

    // A non-empty id means a download is under way; further clicks on unsaved rows are ignored
    // until downloadFinished clears it.
    if (downloadingId.isNotEmpty())
        return;

    // A finished std::thread stays joinable, and assigning over a joinable one ends the program.
    // The earlier worker has already posted its result by now, so the wait is short.
    if (downloadThread.joinable())
        downloadThread.join();
    downloadingId = record.id;
    controls.list.updateContent();
    controls.list.repaint();
    emit ("zbLibraryChanged", juce::var::undefined());

    juce::Component::SafePointer<HostEditor> safe (this);
    // The worker gets copies of what it uses, except the cancel flag, which is a pointer into the
    // editor. The editor must therefore join the thread before the flag goes away.
    downloadThread = std::thread ([safe, record, download = downloadAudio, cancel = &cancelDownload]
                                  {
                                      juce::String error;
                                      const auto path = download (record, error, *cancel);
                                      // The destructor sets the flag and then joins: a cancelled worker posts nothing.
                                      if (cancel->load())
                                          return;
                                      juce::MessageManager::callAsync ([safe, path, error]
                                                                       {
                                                                           if (auto* e = safe.getComponent())
                                                                               e->downloadFinished (path, error); }); });
}

void HostEditor::downloadFinished (const juce::String& path, const juce::String& error)
{
    // Cleared before the event, so rows built in response no longer show as downloading.
    downloadingId = {};
    emit ("zbLibraryChanged", juce::var::undefined());
    // An empty or relative path becomes an empty File, which the next test treats as a failed
    // download.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (file == juce::File() || ! file.existsAsFile())
    {
        showMessage (error, true);
    }
    else
    {
        refreshList();
        // MIDI is not auditioned; other files start playing as soon as they are saved.
        if (! file.hasFileExtension ("mid"))
            host.audition.play (file);
        showMessage ("Saved to Audio/" + file.getFileName(), false);
    }
    controls.list.repaint();
}

// Compares the player's file with the last one seen, so a change that no click caused also reaches
// the page, once per change.
void HostEditor::checkAuditionFile()
{
    const auto current = host.audition.currentFile();
    if (current != lastAuditionFile)
    {
        lastAuditionFile = current;
        emit ("zbLibraryChanged", juce::var::undefined());
    }
}

void HostEditor::dragAudio (const juce::String& rowId)
{
    // dawFriendlyFile may first write a WAV beside the saved file, so the first drag of a
    // compressed file can take longer than later ones; if it can't convert, the original is
    // dragged. The false tells the target not to move the file.
    for (const auto& record : audioRows)
        if (record.id == rowId && hasLocalFile (record))
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({ dawFriendlyFile (juce::File (record.local_file)).getFullPathName() }, false);
}

juce::var HostEditor::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // An empty description means no drag starts. Only the first selected row is dragged.
    if (! audioMode || rows.isEmpty())
        return {};
    const int row = rows[0];
    if (row < 0 || row >= (int) audioRows.size() || ! hasLocalFile (audioRows[(size_t) row]))
        return {};
    return juce::String (dragPrefix) + juce::String (row);
}

bool HostEditor::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files, bool& canMoveFiles)
{
    const auto text = details.description.toString();
    if (! text.startsWith (dragPrefix))
        return false;
    // Parsed strictly before use: "zb-audio:12" gives row 12, while "zb-audio:" and "zb-audio:-1"
    // are refused. Range and file are checked again because the rows may have changed since the
    // drag began.
    const auto digits = text.fromLastOccurrenceOf (":", false, false);
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return false;
    const int row = digits.getIntValue();
    if (row < 0 || row >= (int) audioRows.size() || ! hasLocalFile (audioRows[(size_t) row]))
        return false;
    files.add (dawFriendlyFile (juce::File (audioRows[(size_t) row].local_file)).getFullPathName());
    // The DAW may only copy, so the saved file stays in the library.
    canMoveFiles = false;
    return true;
}

} // namespace zbhost
