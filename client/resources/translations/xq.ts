<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="xq">
<context>
    <name>Accordion</name>
    <message>
        <source>PIN/PUK codes and certificates</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddRecipients</name>
    <message>
        <source>Certificate from card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate from file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest used certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal code is not valid!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name you were looking for gave too many results, please refine your search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Person or company does not own a valid certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is necessary to have a valid certificate for encryption.&lt;br /&gt;&lt;a href=&apos;%1&apos;&gt;Read more about it&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/help/encryption/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to add certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An expired certificate cannot be used for encryption.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure that you want use certificate for encrypting, which expired on %1?&lt;br /&gt;When decrypter has updated certificates then decrypting is impossible.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recipient’s certification chain contains certificates that are not trusted. Continue with encryption?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificates (*.cer *.crt *.pem)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This certificate cannot be used for encryption</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddressItem</name>
    <message>
        <source>ID-CARD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pw</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported cryptographic algorithm or recipient type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Yourself)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lumo-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mobile-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>e-Seal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate for Encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expired on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expires on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decryption is possible until:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decryption has expired</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Application</name>
    <message>
        <source>Close Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading TSL lists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to initalize.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caught exception!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added file(s) exceeds the maximum size limit of the container(120MB).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/help/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please download the latest version from &lt;a href=&quot;https://www.torvik.example/en/scrivo4/install&quot;&gt;the installation page&lt;/a&gt; or from the &lt;a href=&quot;https://apps.torvik.example/scrivo4&quot;&gt;app store&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This version of ID-software on your computer is unsupported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ID-software cannot be used until it is updated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-software has expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-software has expired and should be updated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An ID-software update has been found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A new version of the ID-software is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trust Service status List is used for digital signature validation. Please check your internet connection and make sure you have the latest Scrivo4 Client software package installed. An expired Trust Service List (TSL) will be used for signature validation. &lt;a href=&quot;https://www.id.torvik.example/en/article/trust-service-list&quot;&gt;Additional information&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDocumentModel</name>
    <message>
        <source>Added file(s) exceeds the maximum size limit of the container (∼120MB).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.id.torvik.example/en/article/encrypting-large-files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read more about it</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CardWidget</name>
    <message>
        <source>ID-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate for Encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>e-Seal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lumo-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 in reader</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CertificateDetails</name>
    <message>
        <source>This certificate is intended for following purpose(s):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issued to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issued by:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Valid:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature algorithm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Valid from</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Valid to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Public key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enhanced key usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate policies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authority key identifier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subject key identifier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificates (*.cer *.crt *.pem)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CertificateHistory</name>
    <message>
        <source>Expiry date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate for Encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lumo-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Used certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last used certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Owner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save the used certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The list of used certificates could not be written to %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CheckConnection</name>
    <message>
        <source>The connection timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check proxy settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check proxy username and password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot connect to certificate status service!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Configuration</name>
    <message>
        <source>The configuration server sent the file from another address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configuration file located on the server cannot be validated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your computer&apos;s configuration file is later than the server has.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContainerPage</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scrivo4 Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send with e-mail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save without signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extend signatures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The document has already been signed by you</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are about to delete the last file in the container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is removed along with the container.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The container %1 cannot be moved onto itself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to move file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The container was saved as %1, but %2 could not be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be moved to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A copy of the container %1 cannot replace the container itself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All signatures in the container will be extended to LTA format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decrypting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CopyAction</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CryptoDoc</name>
    <message>
        <source>Failed to open document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported file format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to encrypt document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container is not open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No keys specified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your internet connection and network settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write the encrypted container.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files could not be encrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have the key to decrypt this document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corrupted or tampered file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to add key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key already exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to remove key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container is encrypted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The decrypted files could not be written to the temporary folder %1. Check that its disk has free space and that the folder can be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The container holds entries that are not files. They were left out; its files were decrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hard links, further names of files that were decrypted: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Symbolic links: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Devices, pipes and other special entries: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some entries were left out</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Diagnostics</name>
    <message>
        <source>Locale:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Base version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OS:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CPU:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kernel:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Libraries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browsers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB info:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arguments:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library paths:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is set manually</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is set by default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TSL signing certs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TSL cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Central Configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smart Card service status: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smart Card readers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DocumentModel</name>
    <message>
        <source>Failed to add file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed remove document from container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file with this extension cannot be opened in the Scrivo4 Client. Download the file to view it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add container to same container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add empty file to the container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is already in container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add file with name &apos;mimetype&apos; to the envelope.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>Documents (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new file cannot replace the file %1 it is made from.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have sufficient privileges to write this file into folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>signature container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>crypto container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileItem</name>
    <message>
        <source>Remove file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileList</name>
    <message>
        <source>%1 is the container itself: a file of the container cannot replace it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be saved. A file that was there before is left unchanged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists.&lt;br /&gt;Do you want replace it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select folder where files will be stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save with other name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (the container itself)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These files could not be saved:&lt;br /&gt;%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirstRun</name>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View introduction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip introductions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View next intro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to signing intro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to encryption intro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to EID intro</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InfoStack</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Given names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Surname</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Citizenship</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expiry date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re using digital identity card</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ItemList</name>
    <message>
        <source>Add recipients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added recipients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container is not signed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container signatures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container timestamps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+ Add more files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+ Add recipient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RECIPIENT_MESSAGE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download all files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the personal code, institution or registry code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KeyDialog</name>
    <message>
        <source>Encrypt for</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recipient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key server ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transaction ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ConcatKDF digest method</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expiry date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LabelItem</name>
    <message>
        <source>The container must be decrypted in order to see the contents of an encrypted container.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LdapSearch</name>
    <message>
        <source>Failed to init ldap</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set ldap version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set ldap CA cert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to start ssl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to init ldap search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check your internet connection!
LDAP server is unavailable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error Code: %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainAction</name>
    <message>
        <source>Token selection</source>
        <comment>accessible</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decrypt with
ID-Card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign with
Mobile-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign with
Smart-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign with
E-Seal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt
long-term</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign with
ID-Card</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Check internet connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ver. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select documents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scrivo4 Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select signature page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crypto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select crypto page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My eID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select my EID page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag file here for signing ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>... or load file from disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load file from disk for signing or verifying</source>
        <comment>accessible</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag file here for encryption ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load file from disk for encryption or decryption</source>
        <comment>accessible</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect the card reader to your computer and insert your ID card into the reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot alter container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot alter container %1. Save different location?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Documents (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files can not be added to the cryptocontainer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system will create a new container which shall contain the cypto-document and the files you wish to add.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files can not be added to the signed container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system will create a new container which shall contain the signed document and the files you wish to add.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files added to the crypto container are not encrypted yet. Remove the container with them?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;ve added file(s) to container, but these are not signed yet. Keep the unsigned container or remove it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;ve changed the open container but have not saved any changes. Save the changes or close without saving?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The card in the card reader is not an Corvanian ID-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The container has been successfully signed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Converted to crypto container!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Converted to signed document!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption succeeded!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decryption succeeded!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MobileDialog</name>
    <message>
        <source>Mobile-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your phone number to sign with mobile-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country code and phone number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal code is not valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone number is not entered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid country code</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MobileProgress</name>
    <message>
        <source>Control code:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please include correct country code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User is not a mobile-ID client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User denied or cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your mobile-ID transaction has expired. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone is not in coverage area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request sending error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIM error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your mobile-ID transaction has failed. Please contact your mobile network operator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service result:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing in process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make sure control code matches with one in phone screen and enter mobile-ID PIN2-code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ENG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.scrivo.torvik.example/en/help/signing-services-for-organisations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.scrivo.torvik.example/en/download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+283 555 0100</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Additional information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect with service server. Please check your network settings or try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to send request. Check your %1 service access settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mobile-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smart-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid content type header </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 service has encountered technical errors. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobile-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL handshake failed. Check the proxy settings of your computer or software upgrades.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Smart-ID transaction has expired or user account not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check your %1 service access settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to send request. The number of unsuccesful request from this IP address has been exceeded. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The limit for %1 digital signatures per month has been reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Smart-ID certificate level must be qualified to sign documents in Scrivo4 Client.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your signing software needs an upgrade.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please update the ID software from the %1. If the problem persists, call the helpline %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>download page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to send request. A valid session is associated with this personal code. It is not possible to start a new signing before the current session expires. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to send request. %1 service has encountered technical errors. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to parse certificate: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to parse JSON content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to update your Smart-ID application to sign documents in Scrivo4 Client.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: an incorrect control code was chosen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Smart-ID transaction has failed. Please check your Smart-ID application or contact Smart-ID customer support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the Smart-ID application on your smart device and confirm device for signing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make sure control code matches with one in phone screen and enter Smart-ID PIN2-code.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NoCardInfo</name>
    <message>
        <source>No card in reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No readers found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PCSC service, required for using the ID-card, is not working. Check your computer settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PasswordDialog</name>
    <message>
        <source>Decrypt with password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt with password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key label (recipient name or id)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Be sure to save the password in a secure place
- without the password, you won’t be able to open the file again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter password to decrypt the document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a password to encrypt the document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• Length: 20–64 characters
• Contains at least one number (0–9)
• Contains at least one uppercase letter
• Contains at least one lowercase letter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password does not meet complexity requirements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PinPopup</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to use a personal identification certificate for the selected activity.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter PIN1 to use the certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected action requires sign certificate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For using sign certificate enter PIN2 at the reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For using sign certificate enter PIN2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected action requires authentication certificate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For using authentication certificate enter PIN1 at the reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For using authentication certificate enter PIN1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 will be locked next failed attempt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has been entered incorrectly at least once</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PinUnblock</name>
    <message>
        <source>%1 code change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current PUK code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat new %1 code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining attempts: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PUK remaining attempts: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN2 code is used to digitally sign documents.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN1 code is used for confirming the identity of a person.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you have forgotten PIN%1, but know PUK, then here you can enter new PIN%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PUK code is written in the envelope, that is given with the ID-card.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Valid %1 code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PUK code is used for unblocking the certificates, when PIN1 or PIN2 has been entered 3 times incorrectly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you forget the PUK code or the certificates remain blocked, please visit the &lt;a href=&quot;https://www.id.torvik.example/en/service-centres&quot;&gt;&lt;span style=&quot;color:#2F70B6&quot;&gt;service center&lt;/span&gt;&lt;/a&gt; to obtain new codes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If %1 is inserted incorrectly 3 times the %2 certificate will be blocked and it will be impossible to use ID-card to %3, until it is unblocked via the PUK code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>digital signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>identification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>verify identification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 unblocking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To unblock the certificate you have to enter the PUK code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can find your PUK code inside the ID-card codes envelope.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you have forgotten the PUK code for your ID card, please visit the &lt;a href=&quot;https://www.id.torvik.example/en/service-centres&quot;&gt;&lt;span style=&quot;color:#2F70B6&quot;&gt;service center&lt;/span&gt;&lt;/a&gt; to obtain new PIN codes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you have forgotten the PUK code, you can view it in the card issuer&apos;s online portal. &lt;a href=&quot;https://www.id.torvik.example/en/article/forgotten-puk&quot;&gt;&lt;span style=&quot;color:#2F70B6&quot;&gt;Additional information&lt;/span&gt;&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 code can&apos;t be increasing sequence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 code can&apos;t be decreasing sequence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 code can&apos;t be sequence of same numbers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 code can&apos;t be part of your personal code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 code can&apos;t be your date of birth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current %1 code and new %1 code must be different</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 codes doesn&apos;t match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 length has to be between %2 and 12</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrintSheet</name>
    <message>
        <source>VALIDITY CONFIRMATION SHEET</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIGNED FILES</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FILE NAME</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FILE SIZE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIGNERS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NO.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COMPANY</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NAME</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REGISTER CODE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PERSONAL CODE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TIME</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIGNATURE IS VALID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NB! WARNINGS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NB! RESTRICTIONS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIGNATURE IS NOT VALID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UNKNOWN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VALIDITY OF SIGNATURE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ROLE / RESOLUTION</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLACE OF CONFIRMATION (CITY, STATE, ZIP, COUNTRY)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SERIAL NUMBER OF SIGNER CERTIFICATE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ISSUER OF CERTIFICATE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AUTHORITY KEY IDENTIFIER</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HASH VALUE OF SIGNATURE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The print out of files listed in the section &lt;b&gt;&quot;Signed Files&quot;&lt;/b&gt; are inseparable part of this Validity Confirmation Sheet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NOTES</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Presented print summary is informative to confirm existence of signed file with given hash value. The print summary itself does not have independent verification value. Declaration of signers’ signature can be verified only through digitally signed file.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QCryptoBackend</name>
    <message>
        <source>PIN entry canceled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN incorrect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing/decrypting is already in progress another window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PKCS11 device error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PKCS11 general error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>All Files (*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QSigner</name>
    <message>
        <source>Sign certificate is not selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to login token</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing certificate is not selected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to sign document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decrypt document</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QSmartCard</name>
    <message>
        <source>Changing %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To change %1 code with the PUK code on a PinPad reader the PUK code has to be entered first and then the %1 code twice.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To unblock the %1 code on a PinPad reader the PUK code has to be entered first and then the %1 code twice.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To change %1 on a PinPad reader the old %1 code has to be entered first and then the new %1 code twice.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has been changed and the certificate has been unblocked!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 blocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Wrong %1 code. You can try %n more time(s).</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New %1 codes doesn&apos;t match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 length has to be between %2 and 12</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Old and new %1 has to be different!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The card in the reader is not the card shown. %1 was not changed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RoleAddressDialog</name>
    <message>
        <source>Enter your role and address info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role / resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>City</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Scrivo</name>
    <message>
        <source>PIN Locked. Unblock to reuse PIN.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN Login failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate status revoked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate status unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your computer time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://www.id.torvik.example/en/article/computer-clock&quot;&gt;Additional information&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have not granted IP-based access. Check your validity confirmation service access settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The limit for digital signatures per month has been reached for this IP address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://www.id.torvik.example/en/article/signing-in-bulk&quot;&gt;Additional information&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check your Time-Stamping service access settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your internet connection and network settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The timestamp added to the signature must be taken before validity confirmation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add files to signed container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed add file to container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to Kalvo server failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while opening the document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to sign container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add signature to empty container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing service URL is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to extend container validity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container validity extended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extended %1 of %2 signatures.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All signatures extended successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container validity cannot be extended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to extend signatures and wrapped to timestamped container.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check the access to signing services and network settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed remove signature from container</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container is not open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send document to Kalvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This type of signed document will be transmitted to the Digital Signature Validation Service Kalvo to verify the validity of the digital signature. Read more information about transmitted data to Digital Signature Validation service from &lt;a href=&quot;https://www.id.torvik.example/en/article/data-protection-kalvo&quot;&gt;here&lt;/a&gt;.&lt;br /&gt;Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScrivoConf</name>
    <message>
        <source>The renewal of Trust Service status List has failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>https://www.id.torvik.example/en/article/signing-in-bulk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Time-Stamping server certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time-Stamping service SSL certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.id.torvik.example/en/article/data-protection-kalvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Kalvo server certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digital Signature Validation Service Kalvo SSL certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use a manually specified key transfer server for encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a key transfer server certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key transfer server SSL certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scrivo4 version %1, released %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart Scrivo4 Client to activate logging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read more &lt;a href=&quot;https://www.id.torvik.example/en/article/log-file-generation&quot;&gt;here&lt;/a&gt;. Restart now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed write to file!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scrivo4 Client configuration update was successful.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking updates has failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to certificate status service is successful!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issued to: %1&lt;br /&gt;Valid to: %2 %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing services</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validation services</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show print summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask role and address info on signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Long Term Archival (LTA) format when signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access to Time-Stamping service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use default access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use manually configured access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access to mobile-ID and Smart-ID service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access to Digital Signature Validation Service Kalvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use ARCA1 file format for encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use ARCA2 file format for encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use a key transfer server for encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetch URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Post URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use system proxy settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual proxy configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable one-time log generation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The development of this software is co-funded by the Regional Development Fund</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Scrivo4 Client is published by Torvik. For help and feedback, contact &lt;a href=&quot;https://www.id.torvik.example/en/support&quot;&gt;&lt;span style=&quot;color:#2F70B6;&quot;&gt;Torvik support&lt;/span&gt;&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Additional licenses and components&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;This software uses the following components, each under its own licence:&lt;/p&gt;&lt;ul&gt;&lt;li&gt;Roboto fonts: &lt;a href=&quot;https://www.apache.org/licenses/LICENSE-2.0&quot;&gt;Apache License 2.0&lt;/a&gt;&lt;/li&gt;&lt;li&gt;Qt 6: &lt;a href=&quot;https://www.gnu.org/licenses/lgpl-3.0.html&quot;&gt;GNU Lesser General Public License 3&lt;/a&gt;&lt;/li&gt;&lt;li&gt;OpenSSL 3: &lt;a href=&quot;https://www.apache.org/licenses/LICENSE-2.0&quot;&gt;Apache License 2.0&lt;/a&gt;&lt;/li&gt;&lt;li&gt;libxml2: &lt;a href=&quot;https://opensource.org/license/mit&quot;&gt;MIT License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;zlib: &lt;a href=&quot;https://zlib.net/zlib_license.html&quot;&gt;zlib License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;libzip: &lt;a href=&quot;https://opensource.org/license/bsd-3-clause&quot;&gt;BSD 3-Clause License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;XML Security Library (xmlsec1): &lt;a href=&quot;https://opensource.org/license/mit&quot;&gt;MIT License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;OpenLDAP client: &lt;a href=&quot;https://www.openldap.org/software/release/license.html&quot;&gt;OpenLDAP Public License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;pcsc-lite: &lt;a href=&quot;https://opensource.org/license/bsd-3-clause&quot;&gt;BSD 3-Clause License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;FlatBuffers: &lt;a href=&quot;https://www.apache.org/licenses/LICENSE-2.0&quot;&gt;Apache License 2.0&lt;/a&gt;&lt;/li&gt;&lt;li&gt;cpp-httplib: &lt;a href=&quot;https://opensource.org/license/mit&quot;&gt;MIT License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;PicoJSON: &lt;a href=&quot;https://opensource.org/license/bsd-2-clause&quot;&gt;BSD 2-Clause License&lt;/a&gt;&lt;/li&gt;&lt;li&gt;QtKeychain: &lt;a href=&quot;https://opensource.org/license/bsd-2-clause&quot;&gt;BSD 2-Clause License&lt;/a&gt;&lt;/li&gt;&lt;/ul&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save diagnostics report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove old certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use default settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignatureDialog</name>
    <message>
        <source>Signer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Technical information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role and address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role / resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>City</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The signature is technically correct, but it is based on the currently weak hash algorithm SHA-1, therefore it is not protected against forgery or alteration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The signature is valid, but the container has a specific feature. Usually, this feature has arisen accidentally when containers were created. However, as it is not possible to edit a container without invalidating the signature, &lt;a href=&quot;https://www.torvik.example/en/scrivo4/container-warnings&quot;&gt;a warning&lt;/a&gt; is displayed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This e-Signature is not equivalent with handwritten signature and therefore can be used only in transactions where Qualified e-Signature is not required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is an invalid signature or malformed digitally signed file. The signature is not valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature status is displayed &quot;unknown&quot; if you don&apos;t have all validity confirmation service certificates and/or certificate authority certificates installed into your computer (&lt;a href=&quot;https://www.torvik.example/en/scrivo4/unknown-signature-status&quot;&gt;additional information&lt;/a&gt;).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signer&apos;s Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signer&apos;s Certificate issuer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature method</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Container format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed file count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature Timestamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TS Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TS Certificate issuer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hash value of signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OCSP Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OCSP Certificate issuer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OCSP time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing time (UTC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Claimed signing time (UTC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archive Timestamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archive TS Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archive TS Certificate issuer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SignatureItem</name>
    <message>
        <source>To view signature details press enter or space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timestamp is valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature is valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restrictions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timestamp is not valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature is not valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timestamp is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signature is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>time</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SmartIDDialog</name>
    <message>
        <source>Enter your personal code to sign with Smart-ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corvania</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rovenia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarsia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal code is not valid</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SslCertificate</name>
    <message>
        <source>All application policies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proves your identity to a remote computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ensures the identity of a remote computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protects email messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OCSP signing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Stamping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digital signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Non repudiation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key encipherment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data encipherment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key agreement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key certificate sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CRL sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encipher only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decipher only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VerifyCert</name>
    <message>
        <source>PIN%1 has been blocked because PIN%1 code has been entered incorrectly 3 times.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unblock to reuse PIN%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the details of the certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check certificate status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PUK code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PUK code is located in your envelope</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change PUK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PUK code is blocked because the PUK code has been entered 3 times incorrectly.&lt;br/&gt;You can not unblock the PUK code yourself.&lt;br/&gt;As long as the PUK code is blocked, all eID options can be used, except PUK-code.&lt;br/&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please visit the service center to obtain new codes.&lt;br/&gt;&lt;a href=&quot;https://www.idboard.example/en/instructions/reminders-for-card-holders&quot;&gt;Additional information&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A new document must be requested to receive the new PUK code.&lt;br/&gt;&lt;a href=&quot;https://www.idboard.example/en/instructions/applying-for-an-id-card&quot;&gt;Additional information&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PUK code cannot be changed on the ID-card in the reader.&lt;br /&gt;If you have forgotten the PUK code of your ID-card, you can view it in the self-service portal of the Police and Border Guard Board.&lt;br /&gt;&lt;a href=&quot;https://www.torvik.example/en/scrivo4/pin-and-puk-security-recommendations&quot;&gt;Additional information&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate for Encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate is valid until %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate has expired!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN%1 can not be used because the certificate has expired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change PIN%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change with PUK code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN can be changed only using eToken utility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ID-card must be activated in order to authenticate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ID-card must be activated in order to sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN%1 code must be changed in order to authenticate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN%1 code must be changed in order to sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read more &lt;a href=&quot;https://www.torvik.example/en/scrivo4/validity-of-id-card-certificates&quot;&gt;here&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A valid certificate is required for electronic use. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need valid certificates to use your ID-card electronically. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate is valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-card signing certificate is valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-card authentication certificate is valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate is not valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-card signing certificate is not valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-card authentication certificate is not valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate status is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-card signing certificate status is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID-card authentication certificate status is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate status check failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check your internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>Decrypting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WarningDialog</name>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WarningItem</name>
    <message>
        <source>More information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/digital-signing-and-electronic-signatures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/container-formats-life-cycle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificates have expired!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificates expire soon!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing with an ID-card isn&apos;t possible yet. PIN%1 code must be changed in order to sign.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Additional information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/changing-pin-and-puk-codes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activate ID-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n signatures are not valid!</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n timestamps are not valid!</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signatures are unknown!</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n timestamps are unknown!</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>This ASiC-S container contains XAdES signature. You are not allowed to add or remove signatures to this container.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This container contains CAdES signature. You are not allowed to add or remove signatures to this container.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current file is a Scrivo container that is not supported officially any longer. You are not allowed to add or remove signatures to this container.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encrypted container contains a cryptographic algorithm or recipient type that is not supported in this Scrivo4 application version. Please make sure that you are using the latest Scrivo4 application version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/installing-the-software</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An empty file is attached to the container. Remove the empty file from the container to sign.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The container does not declare its type as the standard requires: its mimetype entry is missing, misplaced or altered. Other programs may fail to open it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.idboard.example/en/instructions/applying-for-an-id-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.idboard.example/en/instructions/reminders-for-card-holders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication and signing with the ID-card isn&apos;t possible yet. ID-card must be activated in the Identity Documents Board&apos;s self-service portal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.idboard.example/en/self-service</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
