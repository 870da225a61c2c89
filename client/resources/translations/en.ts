<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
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
        <translation>Added file(s) exceeds the maximum size limit of the container (~120MB).</translation>
    </message>
    <message>
        <source>https://www.torvik.example/en/scrivo4/help/</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddressItem</name>
    <message>
        <source>pw</source>
        <translation>Password</translation>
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
    <name>CryptoDoc</name>
    <message>
        <source>No keys specified</source>
        <translation>No recipients specified</translation>
    </message>
</context>
<context>
    <name>DocumentModel</name>
    <message>
        <source>Failed to add file</source>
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
        <source>https://www.politsei.example/en/instructions/applying-for-an-id-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.politsei.example/en/instructions/reminders-for-card-holders</source>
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
        <source>Authentication and signing with the ID-card isn&apos;t possible yet. ID-card must be activated in the Police and Border Guard Board&apos;s self-service portal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activate ID-card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://www.politsei.example/en/self-service</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n signatures are not valid!</source>
        <translation>
            <numerusform>%n signature is not valid!</numerusform>
            <numerusform>%n signatures are not valid!</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n timestamps are not valid!</source>
        <translation>
            <numerusform>%n timestamp is not valid!</numerusform>
            <numerusform>%n timestamps are not valid!</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signatures are unknown!</source>
        <translation>
            <numerusform>%n signature is unknown!</numerusform>
            <numerusform>%n signatures are unknown!</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n timestamps are unknown!</source>
        <translation>
            <numerusform>%n timestamp is unknown!</numerusform>
            <numerusform>%n timestamps are unknown!</numerusform>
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
</context>
</TS>
