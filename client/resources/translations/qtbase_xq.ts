<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="xq">
<!-- The toolkit's own texts that the program shows, for a translator of "xq". -->
<context>
    <name>QPlatformTheme</name>
    <message><source>OK</source><translation type="unfinished"></translation></message>
    <message><source>Save</source><translation type="unfinished"></translation></message>
    <message><source>Open</source><translation type="unfinished"></translation></message>
    <message><source>Cancel</source><translation type="unfinished"></translation></message>
    <message><source>Close</source><translation type="unfinished"></translation></message>
    <message><source>&amp;Yes</source><translation type="unfinished"></translation></message>
    <message><source>&amp;No</source><translation type="unfinished"></translation></message>
</context>
<context>
    <name>QFileDialog</name>
    <message><source>Look in:</source><translation type="unfinished"></translation></message>
    <message><source>File &amp;name:</source><translation type="unfinished"></translation></message>
    <message><source>Files of type:</source><translation type="unfinished"></translation></message>
    <message><source>&amp;Open</source><translation type="unfinished"></translation></message>
    <message><source>&amp;Save</source><translation type="unfinished"></translation></message>
    <message><source>%1 already exists.
Do you want to replace it?</source><translation type="unfinished"></translation></message>
    <message><source>Back</source><translation type="unfinished"></translation></message>
    <message><source>Forward</source><translation type="unfinished"></translation></message>
    <message><source>Parent Directory</source><translation type="unfinished"></translation></message>
    <message><source>Create New Folder</source><translation type="unfinished"></translation></message>
    <message><source>List View</source><translation type="unfinished"></translation></message>
    <message><source>Detail View</source><translation type="unfinished"></translation></message>
</context>
<context>
    <name>QWidgetTextControl</name>
    <message><source>&amp;Copy</source><translation type="unfinished"></translation></message>
    <message><source>Copy &amp;Link Location</source><translation type="unfinished"></translation></message>
    <message><source>Select All</source><translation type="unfinished"></translation></message>
</context>
<context>
    <name>QLineEdit</name>
    <message><source>&amp;Undo</source><translation type="unfinished"></translation></message>
    <message><source>&amp;Redo</source><translation type="unfinished"></translation></message>
    <message><source>Cu&amp;t</source><translation type="unfinished"></translation></message>
    <message><source>&amp;Copy</source><translation type="unfinished"></translation></message>
    <message><source>&amp;Paste</source><translation type="unfinished"></translation></message>
    <message><source>Delete</source><translation type="unfinished"></translation></message>
    <message><source>Select All</source><translation type="unfinished"></translation></message>
</context>
</TS>
