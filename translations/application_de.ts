<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ATransfer</name>
    <message>
        <source>The password you entered is different to the one you defined for DAVO</source>
        <translation>Das eingegebene Passwort unterscheidet sich von dem, das Sie für DAVO festgelegt haben</translation>
    </message>
    <message>
        <source>AES key length incorrect</source>
        <translation>Falsche AES-Schlüssellänge</translation>
    </message>
    <message>
        <source>Access denied: 403 Forbidden</source>
        <translation>Zugriff verweigert: 403 Forbidden</translation>
    </message>
    <message>
        <source>Bad HTTP header</source>
        <translation>Ungültiger HTTP-Header</translation>
    </message>
    <message>
        <source>File does not match MD5 checksum</source>
        <translation>Die Datei entspricht nicht der MD5-Prüfsumme</translation>
    </message>
    <message>
        <source>Checksum failed on posted message</source>
        <translation>Prüfsummenfehler in der gesendeten Nachricht</translation>
    </message>
    <message>
        <source>Space disabled, client side recovery required</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space deaktiviert, Wiederherstellung durch das Programm erforderlich</translation>
    </message>
    <message>
        <source>Please update your Client software</source>
        <translation>Bitte aktualisieren Sie Ihre Programmversion</translation>
    </message>
    <message>
        <source>Service currently not available</source>
        <translation>Der Dienst ist derzeit nicht verfügbar</translation>
    </message>
    <message>
        <source>Decryption failed due to unknown version</source>
        <translation>Entschlüsselung wegen unbekannter Version fehlgeschlagen</translation>
    </message>
    <message>
        <source>Device not found</source>
        <translation>Gerät nicht gefunden</translation>
    </message>
    <message>
        <source>Encrypted message too short</source>
        <translation>Die verschlüsselte Nachricht ist zu kurz</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>You are not permitted to create a Space on this Host Server, contact your administrator %1, to enable Space creation</source>
        <comment>SPACEFOLDER</comment>
        <translation>Sie dürfen auf diesem Host-Server keinen Space erstellen, wenden Sie sich an Ihren Administrator %1, um das Erstellen von Spaces freizuschalten</translation>
    </message>
    <message>
        <source>Depot has been disabled</source>
        <translation>Das Depot wurde deaktiviert</translation>
    </message>
    <message>
        <source>Invalid UTF-8 character sequence</source>
        <translation>Ungültige UTF-8-Zeichenfolge</translation>
    </message>
    <message>
        <source>Network error</source>
        <translation>Netzwerkfehler</translation>
    </message>
    <message>
        <source>No active host server found, please contact the provider</source>
        <translation>Kein aktiver Host-Server gefunden, bitte wenden Sie sich an den Anbieter</translation>
    </message>
    <message>
        <source>No Space specified in URL</source>
        <comment>SPACEFOLDER</comment>
        <translation>Kein Space in der URL angegeben</translation>
    </message>
    <message>
        <source>Out of memory during encryption/decryption</source>
        <translation>Zu wenig Arbeitsspeicher beim Ver- oder Entschlüsseln</translation>
    </message>
    <message>
        <source>Out of memory while parsing XML request</source>
        <translation>Zu wenig Arbeitsspeicher beim Lesen der XML-Anfrage</translation>
    </message>
    <message>
        <source>Password incorrect</source>
        <translation>Das Passwort ist falsch</translation>
    </message>
    <message>
        <source>Timeout while waiting for request</source>
        <translation>Zeitüberschreitung beim Warten auf die Anfrage</translation>
    </message>
    <message>
        <source>Depot not found</source>
        <translation>Depot nicht gefunden</translation>
    </message>
    <message>
        <source>Request URL is incorrect</source>
        <translation>Die Anfrage-URL ist falsch</translation>
    </message>
    <message>
        <source>S3 access failed</source>
        <translation>S3-Zugriff fehlgeschlagen</translation>
    </message>
    <message>
        <source>Server current overloaded</source>
        <translation>Der Server ist derzeit überlastet</translation>
    </message>
    <message>
        <source>Depot size limit exceeded</source>
        <comment>OTHER</comment>
        <translation>Größenlimit des Depots überschritten</translation>
    </message>
    <message>
        <source>Space has been disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space wurde deaktiviert</translation>
    </message>
    <message>
        <source>Space does not exist</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space existiert nicht</translation>
    </message>
    <message>
        <source>Too few bytes written</source>
        <translation>Zu wenige Bytes geschrieben</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Unknown HTTP method</source>
        <translation>Unbekannte HTTP-Methode</translation>
    </message>
    <message>
        <source>Unknown user</source>
        <translation>Unbekannter Benutzer</translation>
    </message>
    <message>
        <source>System time differs from Server time</source>
        <translation>Die Systemzeit weicht von der Serverzeit ab</translation>
    </message>
    <message>
        <source>Feature disabled</source>
        <translation>Funktion deaktiviert</translation>
    </message>
    <message>
        <source>Space disabled by owner</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space vom Eigentümer deaktiviert</translation>
    </message>
    <message>
        <source>Space disabled by service provider</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space vom Anbieter deaktiviert</translation>
    </message>
    <message>
        <source>Space disabled for maintenance</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space wegen Wartung deaktiviert</translation>
    </message>
    <message>
        <source>Space disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space deaktiviert</translation>
    </message>
    <message>
        <source>Space host is missing</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Host des Space fehlt</translation>
    </message>
    <message>
        <source>Out of physical disk space on Server</source>
        <comment>OTHER</comment>
        <translation>Kein physischer Speicherplatz mehr auf dem Server</translation>
    </message>
    <message>
        <source>Out of disk space on Server</source>
        <comment>OTHER</comment>
        <translation>Kein Speicherplatz mehr auf dem Server</translation>
    </message>
    <message>
        <source>Traffic limit reached</source>
        <translation>Limit für das Datenvolumen erreicht</translation>
    </message>
    <message>
        <source>Restore in progress on Server</source>
        <translation>Wiederherstellung auf dem Server läuft</translation>
    </message>
    <message>
        <source>Restore on Server: recover required</source>
        <comment>SPACEFOLDER</comment>
        <translation>Wiederherstellung auf dem Server: Wiederherstellung durch das Programm erforderlich</translation>
    </message>
    <message>
        <source>Space deleted on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space auf dem Server gelöscht</translation>
    </message>
</context>
<context>
    <name>AccountPane</name>
    <message>
        <source>Profile</source>
        <translation>Profil</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Telephone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobil</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Remove picture</source>
        <translation>Bild entfernen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Aktuelles Passwort</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Neues Passwort wiederholen</translation>
    </message>
    <message>
        <source>The new passwords differ.</source>
        <translation>Die neuen Passwörter stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Auswählen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Log Out of the Account</source>
        <translation>Konto abmelden</translation>
    </message>
    <message>
        <source>Log the account out of this program? The program then ends; start it again to log in, as this account or another.</source>
        <translation>Das Konto von diesem Programm abmelden? Das Programm wird dann beendet; starten Sie es erneut, um sich mit diesem oder einem anderen Konto anzumelden.</translation>
    </message>
    <message>
        <source>Logs the account out of this program, which then ends.</source>
        <translation>Meldet das Konto von diesem Programm ab; das Programm wird dann beendet.</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
</context>
<context>
    <name>ActivitiesScreen</name>
    <message>
        <source>Not logged in. Please login again to see the activities.</source>
        <translation>Nicht angemeldet. Bitte melden Sie sich erneut an, um die Aktivitäten zu sehen.</translation>
    </message>
    <message>
        <source>Activities</source>
        <translation>Aktivitäten</translation>
    </message>
    <message>
        <source>Loading activities...</source>
        <translation>Aktivitäten werden geladen...</translation>
    </message>
    <message>
        <source>Nothing happened in this interval.</source>
        <translation>In diesem Zeitraum ist nichts geschehen.</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Cancel Transfer</source>
        <translation>Übertragung abbrechen</translation>
    </message>
</context>
<context>
    <name>AddressBookScreen</name>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message numerus="yes">
        <source>%n shared Space(s)</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n gemeinsamer Space</numerusform>
            <numerusform>%n gemeinsame Spaces</numerusform>
        </translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>No contacts yet. The people you share Spaces with show up here.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Noch keine Kontakte. Die Personen, mit denen Sie Spaces teilen, erscheinen hier.</translation>
    </message>
</context>
<context>
    <name>BitRock_translation</name>
    <message>
        <source>Launch Keldarine</source>
        <comment>finalPage.launchApp</comment>
        <translation>Keldarine starten</translation>
    </message>
    <message>
        <source>Launches Keldarine</source>
        <comment>finalPage.launchesApp</comment>
        <translation>Startet Keldarine</translation>
    </message>
</context>
<context>
    <name>CActivities</name>
    <message>
        <source>%1 declined invitation to Space %2.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 hat die Einladung in den Space %2 abgelehnt.</translation>
    </message>
    <message>
        <source>%1 has changed %2&apos;s user rights to %3.</source>
        <translation>%1 hat die Benutzerrechte von %2 auf %3 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed the registration email address to %2.</source>
        <translation>%1 hat die Registrierungs-E-Mail-Adresse auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile email to %2.</source>
        <translation>%1 hat die E-Mail-Adresse im Benutzerprofil auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile initials to %2.</source>
        <translation>%1 hat die Initialen im Benutzerprofil auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile mobile to %2.</source>
        <translation>%1 hat die Mobilnummer im Benutzerprofil auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile name to %2.</source>
        <translation>%1 hat den Namen im Benutzerprofil auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile notes to %2.</source>
        <translation>%1 hat die Notizen im Benutzerprofil auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile phone to %2.</source>
        <translation>%1 hat die Telefonnummer im Benutzerprofil auf %2 geändert.</translation>
    </message>
    <message>
        <source>%1 has changed user profile picture.</source>
        <translation>%1 hat das Bild im Benutzerprofil geändert.</translation>
    </message>
    <message>
        <source>Automatic trash cleanup set to %1</source>
        <translation>Automatische Papierkorb-Bereinigung auf %1 gesetzt</translation>
    </message>
    <message>
        <source>Delete blocker disabled.</source>
        <translation>Löschsperre deaktiviert.</translation>
    </message>
    <message>
        <source>Delete blocker enabled.</source>
        <translation>Löschsperre aktiviert.</translation>
    </message>
    <message>
        <source>Max. server version count set to %1</source>
        <translation>Höchstzahl der Versionen auf dem Server auf %1 gesetzt</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Please contact your provider for details.</source>
        <translation>Bitte wenden Sie sich für Einzelheiten an Ihren Anbieter.</translation>
    </message>
    <message>
        <source>Required: %1</source>
        <translation>Erforderlich: %1</translation>
    </message>
    <message>
        <source>Space comment deleted.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space-Kommentar gelöscht.</translation>
    </message>
    <message>
        <source>Space deleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space auf dem Server gelöscht.</translation>
    </message>
    <message>
        <source>Space meta name: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Name der Space-Metadaten: %1</translation>
    </message>
    <message>
        <source>Space meta value: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Wert der Space-Metadaten: %1</translation>
    </message>
    <message>
        <source>Space undeleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space auf dem Server wiederhergestellt.</translation>
    </message>
    <message>
        <source>Started: %1.</source>
        <translation>Gestartet: %1.</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Unbegrenzt</translation>
    </message>
    <message>
        <source>%1 changed max. versions stored on server.</source>
        <translation>%1 hat die Höchstzahl der auf dem Server gespeicherten Versionen geändert.</translation>
    </message>
    <message>
        <source>Working directory full.</source>
        <translation>Arbeitsverzeichnis voll.</translation>
    </message>
    <message>
        <source>Running out of disk space.</source>
        <comment>OTHER</comment>
        <translation>Der Speicherplatz wird knapp.</translation>
    </message>
    <message>
        <source>Running out of disk space for temporary data and cache.</source>
        <comment>OTHER</comment>
        <translation>Der Speicherplatz für temporäre Daten und Cache wird knapp.</translation>
    </message>
    <message>
        <source>No free disk space.</source>
        <comment>OTHER</comment>
        <translation>Kein freier Speicherplatz.</translation>
    </message>
    <message>
        <source>No free disk space for temporary data and cache.</source>
        <comment>OTHER</comment>
        <translation>Kein freier Speicherplatz für temporäre Daten und Cache.</translation>
    </message>
    <message>
        <source>Automatic trash cleanup changed.</source>
        <translation>Automatische Papierkorb-Bereinigung geändert.</translation>
    </message>
    <message>
        <source>Daily e-mail quota exceeded.</source>
        <translation>Tägliches E-Mail-Kontingent überschritten.</translation>
    </message>
    <message>
        <source>%1 changed web access.</source>
        <translation>%1 hat den Webzugriff geändert.</translation>
    </message>
    <message>
        <source>Restore of Space required.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Wiederherstellung des Space erforderlich.</translation>
    </message>
    <message>
        <source>%1 enabled read confirmations.</source>
        <translation>%1 hat Lesebestätigungen aktiviert.</translation>
    </message>
    <message>
        <source>%1 disabled read confirmations.</source>
        <translation>%1 hat Lesebestätigungen deaktiviert.</translation>
    </message>
    <message>
        <source>%1 changed read confirmation settings.</source>
        <translation>%1 hat die Einstellungen für Lesebestätigungen geändert.</translation>
    </message>
    <message>
        <source>Automatic export of activities failed.</source>
        <translation>Automatischer Export der Aktivitäten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Automatic export of readconfirmations failed.</source>
        <translation>Automatischer Export der Lesebestätigungen fehlgeschlagen.</translation>
    </message>
    <message>
        <source>%1 changed data retention.</source>
        <translation>%1 hat die Datenaufbewahrung geändert.</translation>
    </message>
    <message>
        <source>%1 changed space features on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 hat die Space-Funktionen auf dem Server geändert.</translation>
    </message>
    <message>
        <source>%1 restored space on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 hat den Space auf dem Server wiederhergestellt.</translation>
    </message>
    <message>
        <source>%1 changed snapshot options.</source>
        <translation>%1 hat die Snapshot-Optionen geändert.</translation>
    </message>
    <message>
        <source>%1 cleaned up storage on server.</source>
        <translation>%1 hat den Speicher auf dem Server bereinigt.</translation>
    </message>
    <message>
        <source>%1 changed default join mode.</source>
        <translation>%1 hat den Standard-Beitrittsmodus geändert.</translation>
    </message>
    <message>
        <source>Old: %1</source>
        <translation>Alt: %1</translation>
    </message>
    <message>
        <source>New: %1</source>
        <translation>Neu: %1</translation>
    </message>
    <message>
        <source>Volume: %1 (%2)</source>
        <translation>Datenträger: %1 (%2)</translation>
    </message>
    <message>
        <source>Waiting for room: %1</source>
        <translation>Wartet auf Platz: %1</translation>
    </message>
    <message>
        <source>Free/Total: %1/%2</source>
        <translation>Frei/Gesamt: %1/%2</translation>
    </message>
    <message>
        <source>Comment notification to %1.</source>
        <translation>Kommentarbenachrichtigung an %1.</translation>
    </message>
    <message>
        <source>Inform %1 to increase storage.</source>
        <translation>Aufforderung an %1, den Speicherplatz zu erhöhen.</translation>
    </message>
    <message>
        <source>Activity notification/report to %1.</source>
        <translation>Aktivitätsbenachrichtigung/-bericht an %1.</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>New attributes: %1</source>
        <translation>Neue Attribute: %1</translation>
    </message>
    <message>
        <source>New permissions: %1</source>
        <translation>Neue Zugriffsrechte: %1</translation>
    </message>
    <message>
        <source>Space permanently rolled back from server snapshot to %1.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space dauerhaft aus dem Server-Snapshot auf %1 zurückgesetzt.</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Read confirmation settings changed. Expiry set to %1. Mode set to %2.</source>
        <translation>Einstellungen für Lesebestätigungen geändert. Gültigkeitsdauer auf %1 gesetzt. Modus auf %2 gesetzt.</translation>
    </message>
    <message>
        <source>Read confirmations enabled. Expiry set to %1. Mode set to %2.</source>
        <translation>Lesebestätigungen aktiviert. Gültigkeitsdauer auf %1 gesetzt. Modus auf %2 gesetzt.</translation>
    </message>
    <message>
        <source>Data retention period set to %1.</source>
        <translation>Aufbewahrungsfrist auf %1 gesetzt.</translation>
    </message>
    <message>
        <source>Trash files after period.</source>
        <translation>Dateien nach Ablauf der Frist in den Papierkorb verschieben.</translation>
    </message>
    <message>
        <source>Block file deletion during period.</source>
        <translation>Löschen von Dateien während der Frist sperren.</translation>
    </message>
    <message>
        <source>Archive start time set to %1.</source>
        <translation>Archivierungsbeginn auf %1 gesetzt.</translation>
    </message>
    <message>
        <source>Archive start time set to %1 %2.</source>
        <translation>Archivierungsbeginn auf %1 %2 gesetzt.</translation>
    </message>
    <message>
        <source>SoftLock settings changed.</source>
        <translation>SoftLock-Einstellungen geändert.</translation>
    </message>
    <message>
        <source>SoftLocks enabled.</source>
        <translation>SoftLocks aktiviert.</translation>
    </message>
    <message>
        <source>SoftLocks disabled.</source>
        <translation>SoftLocks deaktiviert.</translation>
    </message>
    <message>
        <source>Read confirmation settings changed.</source>
        <translation>Einstellungen für Lesebestätigungen geändert.</translation>
    </message>
    <message>
        <source>Read confirmations enabled.</source>
        <translation>Lesebestätigungen aktiviert.</translation>
    </message>
    <message>
        <source>Read confirmations disabled.</source>
        <translation>Lesebestätigungen deaktiviert.</translation>
    </message>
    <message>
        <source>Feature &apos;%1&apos; settings changed.</source>
        <translation>Einstellungen der Funktion &apos;%1&apos; geändert.</translation>
    </message>
    <message>
        <source>Feature &apos;%1&apos; enabled.</source>
        <translation>Funktion &apos;%1&apos; aktiviert.</translation>
    </message>
    <message>
        <source>Feature &apos;%1&apos; disabled.</source>
        <translation>Funktion &apos;%1&apos; deaktiviert.</translation>
    </message>
    <message>
        <source>Expiry set to %1.</source>
        <translation>Gültigkeitsdauer auf %1 gesetzt.</translation>
    </message>
    <message>
        <source>Server Snapshot: %1 -&gt; %2.</source>
        <translation>Server-Snapshot: %1 -&gt; %2.</translation>
    </message>
    <message>
        <source>Server Snapshot: %1.</source>
        <translation>Server-Snapshot: %1.</translation>
    </message>
    <message>
        <source>Server Snapshot settings changed.</source>
        <translation>Einstellungen der Server-Snapshots geändert.</translation>
    </message>
    <message>
        <source>Server Snapshots enabled.</source>
        <translation>Server-Snapshots aktiviert.</translation>
    </message>
    <message>
        <source>Server Snapshots disabled.</source>
        <translation>Server-Snapshots deaktiviert.</translation>
    </message>
    <message>
        <source>Frequency set to %1.</source>
        <translation>Intervall auf %1 gesetzt.</translation>
    </message>
    <message>
        <source>Web access disabled</source>
        <translation>Webzugriff deaktiviert</translation>
    </message>
    <message>
        <source>Web access enabled</source>
        <translation>Webzugriff aktiviert</translation>
    </message>
    <message>
        <source>Web access set to &apos;Provider Default&apos;</source>
        <translation>Webzugriff auf &apos;Anbieterstandard&apos; gesetzt</translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Available offline&apos;</source>
        <translation>Standard-Beitrittsmodus auf &apos;Offline verfügbar&apos; gesetzt</translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Not available offline&apos;</source>
        <translation>Standard-Beitrittsmodus auf &apos;Nicht offline verfügbar&apos; gesetzt</translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Virtual&apos;</source>
        <translation>Standard-Beitrittsmodus auf &apos;Virtuell&apos; gesetzt</translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Platform Default&apos;</source>
        <translation>Standard-Beitrittsmodus auf &apos;Plattformstandard&apos; gesetzt</translation>
    </message>
    <message>
        <source>General Activities:</source>
        <translation>Allgemeine Aktivitäten:</translation>
    </message>
    <message>
        <source>Activities in Space &apos;%1&apos;:</source>
        <comment>SPACEFOLDER</comment>
        <translation>Aktivitäten im Space &apos;%1&apos;:</translation>
    </message>
    <message>
        <source>General Activity</source>
        <translation>Allgemeine Aktivität</translation>
    </message>
    <message>
        <source>Activity in Space &apos;%1&apos;</source>
        <comment>SPACEFOLDER</comment>
        <translation>Aktivität im Space &apos;%1&apos;</translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) invited to Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Benutzer in den Space eingeladen.</numerusform>
            <numerusform>%n Benutzer in den Space eingeladen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) joined Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Benutzer ist dem Space beigetreten.</numerusform>
            <numerusform>%n Benutzer sind dem Space beigetreten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) left Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Benutzer hat den Space verlassen.</numerusform>
            <numerusform>%n Benutzer haben den Space verlassen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) removed from Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Benutzer aus dem Space entfernt.</numerusform>
            <numerusform>%n Benutzer aus dem Space entfernt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user right(s) changed.</source>
        <translation>
            <numerusform>%n Benutzerrecht geändert.</numerusform>
            <numerusform>%n Benutzerrechte geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile name(s) changed.</source>
        <translation>
            <numerusform>Name in %n Benutzerprofil geändert.</numerusform>
            <numerusform>Namen in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile email(s) changed.</source>
        <translation>
            <numerusform>E-Mail-Adresse in %n Benutzerprofil geändert.</numerusform>
            <numerusform>E-Mail-Adressen in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile phone(s) changed.</source>
        <translation>
            <numerusform>Telefonnummer in %n Benutzerprofil geändert.</numerusform>
            <numerusform>Telefonnummern in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile mobile(s) changed.</source>
        <translation>
            <numerusform>Mobilnummer in %n Benutzerprofil geändert.</numerusform>
            <numerusform>Mobilnummern in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile note(s) changed.</source>
        <translation>
            <numerusform>Notiz in %n Benutzerprofil geändert.</numerusform>
            <numerusform>Notizen in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile picture(s) changed.</source>
        <translation>
            <numerusform>Bild in %n Benutzerprofil geändert.</numerusform>
            <numerusform>Bilder in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile initials changed.</source>
        <translation>
            <numerusform>Initialen in %n Benutzerprofil geändert.</numerusform>
            <numerusform>Initialen in %n Benutzerprofilen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n registration email address(es) changed.</source>
        <translation>
            <numerusform>%n Registrierungs-E-Mail-Adresse geändert.</numerusform>
            <numerusform>%n Registrierungs-E-Mail-Adressen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed %n Space meta data(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 hat die Metadaten von %n Space geändert.</numerusform>
            <numerusform>%1 hat die Metadaten von %n Spaces geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n Space meta data(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 hat die Metadaten von %n Space gelöscht.</numerusform>
            <numerusform>%1 hat die Metadaten von %n Spaces gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Space(s) deleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space auf dem Server gelöscht.</numerusform>
            <numerusform>%n Spaces auf dem Server gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) sent.</source>
        <translation>
            <numerusform>%n Server-Zugang gesendet.</numerusform>
            <numerusform>%n Server-Zugänge gesendet.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) failed to send.</source>
        <translation>
            <numerusform>%n Server-Zugang konnte nicht gesendet werden.</numerusform>
            <numerusform>%n Server-Zugänge konnten nicht gesendet werden.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) received from %1.</source>
        <translation>
            <numerusform>%n Server-Zugang von %1 erhalten.</numerusform>
            <numerusform>%n Server-Zugänge von %1 erhalten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) deleted.</source>
        <translation>
            <numerusform>%n Server-Zugang gelöscht.</numerusform>
            <numerusform>%n Server-Zugänge gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) sent.</source>
        <translation>
            <numerusform>%n Einladung gesendet.</numerusform>
            <numerusform>%n Einladungen gesendet.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) failed to send.</source>
        <translation>
            <numerusform>%n Einladung konnte nicht gesendet werden.</numerusform>
            <numerusform>%n Einladungen konnten nicht gesendet werden.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) declined.</source>
        <translation>
            <numerusform>%n Einladung abgelehnt.</numerusform>
            <numerusform>%n Einladungen abgelehnt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) received from %1.</source>
        <translation>
            <numerusform>%n Einladung von %1 erhalten.</numerusform>
            <numerusform>%n Einladungen von %1 erhalten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n comment(s).</source>
        <translation>
            <numerusform>%1 hat %n Kommentar erstellt.</numerusform>
            <numerusform>%1 hat %n Kommentare erstellt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n comment(s).</source>
        <translation>
            <numerusform>%1 hat %n Kommentar gelöscht.</numerusform>
            <numerusform>%1 hat %n Kommentare gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n Space comment(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 hat %n Space-Kommentar erstellt.</numerusform>
            <numerusform>%1 hat %n Space-Kommentare erstellt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n Space comment(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 hat %n Space-Kommentar gelöscht.</numerusform>
            <numerusform>%1 hat %n Space-Kommentare gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 added %n file(s).</source>
        <translation>
            <numerusform>%1 hat %n Datei hinzugefügt.</numerusform>
            <numerusform>%1 hat %n Dateien hinzugefügt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 renamed %n file(s).</source>
        <translation>
            <numerusform>%1 hat %n Datei umbenannt.</numerusform>
            <numerusform>%1 hat %n Dateien umbenannt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n file(s).</source>
        <translation>
            <numerusform>%1 hat %n Datei verschoben.</numerusform>
            <numerusform>%1 hat %n Dateien verschoben.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n file(s) to trash.</source>
        <translation>
            <numerusform>%1 hat %n Datei in den Papierkorb verschoben.</numerusform>
            <numerusform>%1 hat %n Dateien in den Papierkorb verschoben.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 restored %n files(s) from trash.</source>
        <translation>
            <numerusform>%1 hat %n Datei aus dem Papierkorb wiederhergestellt.</numerusform>
            <numerusform>%1 hat %n Dateien aus dem Papierkorb wiederhergestellt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n file(s) from trash on server.</source>
        <translation>
            <numerusform>%1 hat %n Datei auf dem Server aus dem Papierkorb gelöscht.</numerusform>
            <numerusform>%1 hat %n Dateien auf dem Server aus dem Papierkorb gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed attributes/permissions of %n file(s).</source>
        <translation>
            <numerusform>%1 hat Attribute/Zugriffsrechte von %n Datei geändert.</numerusform>
            <numerusform>%1 hat Attribute/Zugriffsrechte von %n Dateien geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed current version of %n file(s).</source>
        <translation>
            <numerusform>%1 hat die aktuelle Version von %n Datei geändert.</numerusform>
            <numerusform>%1 hat die aktuelle Version von %n Dateien geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 added %n folder(s).</source>
        <translation>
            <numerusform>%1 hat %n Ordner hinzugefügt.</numerusform>
            <numerusform>%1 hat %n Ordner hinzugefügt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 renamed %n folder(s).</source>
        <translation>
            <numerusform>%1 hat %n Ordner umbenannt.</numerusform>
            <numerusform>%1 hat %n Ordner umbenannt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n folder(s).</source>
        <translation>
            <numerusform>%1 hat %n Ordner verschoben.</numerusform>
            <numerusform>%1 hat %n Ordner verschoben.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n folder(s) to trash.</source>
        <translation>
            <numerusform>%1 hat %n Ordner in den Papierkorb verschoben.</numerusform>
            <numerusform>%1 hat %n Ordner in den Papierkorb verschoben.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 restored %n folder(s) from trash.</source>
        <translation>
            <numerusform>%1 hat %n Ordner aus dem Papierkorb wiederhergestellt.</numerusform>
            <numerusform>%1 hat %n Ordner aus dem Papierkorb wiederhergestellt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n folder(s) from trash on server.</source>
        <translation>
            <numerusform>%1 hat %n Ordner auf dem Server aus dem Papierkorb gelöscht.</numerusform>
            <numerusform>%1 hat %n Ordner auf dem Server aus dem Papierkorb gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed %n folder(s).</source>
        <translation>
            <numerusform>%1 hat %n Ordner geändert.</numerusform>
            <numerusform>%1 hat %n Ordner geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n name conflict(s).</source>
        <translation>
            <numerusform>%1 hat %n Namenskonflikt erzeugt.</numerusform>
            <numerusform>%1 hat %n Namenskonflikte erzeugt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 resolved %n name conflict(s).</source>
        <translation>
            <numerusform>%1 hat %n Namenskonflikt gelöst.</numerusform>
            <numerusform>%1 hat %n Namenskonflikte gelöst.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n invalid path(s).</source>
        <translation>
            <numerusform>%1 hat %n ungültigen Pfad erzeugt.</numerusform>
            <numerusform>%1 hat %n ungültige Pfade erzeugt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 resolved %n invalid path(s).</source>
        <translation>
            <numerusform>%1 hat %n ungültigen Pfad behoben.</numerusform>
            <numerusform>%1 hat %n ungültige Pfade behoben.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 added %n file version(s).</source>
        <translation>
            <numerusform>%1 hat %n Dateiversion hinzugefügt.</numerusform>
            <numerusform>%1 hat %n Dateiversionen hinzugefügt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n file version(s) on server.</source>
        <translation>
            <numerusform>%1 hat %n Dateiversion auf dem Server gelöscht.</numerusform>
            <numerusform>%1 hat %n Dateiversionen auf dem Server gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 published %n file version(s).</source>
        <translation>
            <numerusform>%1 hat %n Dateiversion veröffentlicht.</numerusform>
            <numerusform>%1 hat %n Dateiversionen veröffentlicht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 unpublished %n file version(s).</source>
        <translation>
            <numerusform>%1 hat die Veröffentlichung von %n Dateiversion aufgehoben.</numerusform>
            <numerusform>%1 hat die Veröffentlichung von %n Dateiversionen aufgehoben.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed publish meta data of %n file version(s).</source>
        <translation>
            <numerusform>%1 hat die Veröffentlichungsdaten von %n Dateiversion geändert.</numerusform>
            <numerusform>%1 hat die Veröffentlichungsdaten von %n Dateiversionen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n published version(s) expired.</source>
        <translation>
            <numerusform>%n veröffentlichte Version ist abgelaufen.</numerusform>
            <numerusform>%n veröffentlichte Versionen sind abgelaufen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n version conflict(s).</source>
        <translation>
            <numerusform>%1 hat %n Versionskonflikt erzeugt.</numerusform>
            <numerusform>%1 hat %n Versionskonflikte erzeugt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 resolved %n version conflict(s).</source>
        <translation>
            <numerusform>%1 hat %n Versionskonflikt gelöst.</numerusform>
            <numerusform>%1 hat %n Versionskonflikte gelöst.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n version(s) exported.</source>
        <translation>
            <numerusform>%n Version exportiert.</numerusform>
            <numerusform>%n Versionen exportiert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n e-mail notification(s) sent.</source>
        <translation>
            <numerusform>%n E-Mail-Benachrichtigung gesendet.</numerusform>
            <numerusform>%n E-Mail-Benachrichtigungen gesendet.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n e-mail notification(s) failed to send.</source>
        <translation>
            <numerusform>%n E-Mail-Benachrichtigung konnte nicht gesendet werden.</numerusform>
            <numerusform>%n E-Mail-Benachrichtigungen konnten nicht gesendet werden.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n temporary error(s) occurred.</source>
        <translation>
            <numerusform>%n vorübergehender Fehler ist aufgetreten.</numerusform>
            <numerusform>%n vorübergehende Fehler sind aufgetreten.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n inbox(es).</source>
        <translation>
            <numerusform>%1 hat %n Inbox erstellt.</numerusform>
            <numerusform>%1 hat %n Inboxen erstellt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n inbox(es).</source>
        <translation>
            <numerusform>%1 hat %n Inbox gelöscht.</numerusform>
            <numerusform>%1 hat %n Inboxen gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed meta data of %n inbox(es).</source>
        <translation>
            <numerusform>%1 hat die Metadaten von %n Inbox geändert.</numerusform>
            <numerusform>%1 hat die Metadaten von %n Inboxen geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed archive start time of %n file(s).</source>
        <translation>
            <numerusform>%1 hat den Archivierungsbeginn von %n Datei geändert.</numerusform>
            <numerusform>%1 hat den Archivierungsbeginn von %n Dateien geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed delete blocker on %n file(s).</source>
        <translation>
            <numerusform>%1 hat die Löschsperre von %n Datei geändert.</numerusform>
            <numerusform>%1 hat die Löschsperre von %n Dateien geändert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n snapshot(s).</source>
        <translation>
            <numerusform>%1 hat %n Snapshot gelöscht.</numerusform>
            <numerusform>%1 hat %n Snapshots gelöscht.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Space(s) undeleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space auf dem Server wiederhergestellt.</numerusform>
            <numerusform>%n Spaces auf dem Server wiederhergestellt.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 invited %2 to Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 hat %2 in den Space eingeladen.</translation>
    </message>
    <message>
        <source>%1 joined Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 ist dem Space beigetreten.</translation>
    </message>
    <message>
        <source>%1 left Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 hat den Space verlassen.</translation>
    </message>
    <message>
        <source>%1 removed %2 from Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 hat %2 aus dem Space entfernt.</translation>
    </message>
</context>
<context>
    <name>CActivityListModel</name>
    <message>
        <source>Activities</source>
        <translation>Aktivitäten</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Datei speichern</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Space activities successfully exported to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space-Aktivitäten erfolgreich nach %1 exportiert</translation>
    </message>
    <message>
        <source>Error exporting Space activities to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Exportieren der Space-Aktivitäten nach %1</translation>
    </message>
    <message numerus="yes">
        <source>Last &lt;font color=&apos;#%1&apos;&gt;%n&lt;/font&gt; day(s)</source>
        <translation>
            <numerusform>Letzter &lt;font color=&apos;#%1&apos;&gt;%n&lt;/font&gt; Tag</numerusform>
            <numerusform>Letzte &lt;font color=&apos;#%1&apos;&gt;%n&lt;/font&gt; Tage</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CAlert</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>CApiResponse</name>
    <message>
        <source>Internal error</source>
        <translation>Interner Fehler</translation>
    </message>
    <message>
        <source>HTTP method not allowed</source>
        <translation>HTTP-Methode nicht erlaubt</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Missing parameter</source>
        <translation>Fehlender Parameter</translation>
    </message>
    <message>
        <source>Invalid parameter</source>
        <translation>Ungültiger Parameter</translation>
    </message>
    <message>
        <source>Insufficient rights</source>
        <translation>Unzureichende Rechte</translation>
    </message>
    <message>
        <source>Unknown Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Unbekannter Space</translation>
    </message>
    <message>
        <source>Unknown user</source>
        <translation>Unbekannter Benutzer</translation>
    </message>
    <message>
        <source>Unknown address id</source>
        <translation>Unbekannte Adress-ID</translation>
    </message>
    <message>
        <source>Invalid file key</source>
        <translation>Ungültiger Dateischlüssel</translation>
    </message>
    <message>
        <source>Requested resource not found</source>
        <translation>Die angeforderte Ressource wurde nicht gefunden</translation>
    </message>
    <message>
        <source>Missing session</source>
        <translation>Sitzung fehlt</translation>
    </message>
    <message>
        <source>Invalid login</source>
        <translation>Ungültige Anmeldung</translation>
    </message>
    <message>
        <source>Proxy authentication required</source>
        <translation>Proxy-Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>Super PIN required</source>
        <translation>Super-PIN erforderlich</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>Requested resource temporarily unavailable</source>
        <translation>Die angeforderte Ressource ist vorübergehend nicht verfügbar</translation>
    </message>
    <message>
        <source>Upgrade in progress, please try again shortly</source>
        <translation>Aktualisierung läuft, bitte versuchen Sie es in Kürze erneut</translation>
    </message>
    <message>
        <source>This web-login has been disabled</source>
        <translation>Diese Web-Anmeldung wurde deaktiviert</translation>
    </message>
    <message>
        <source>This inbox has been disabled</source>
        <translation>Diese Inbox wurde deaktiviert</translation>
    </message>
    <message>
        <source>Upgrade required</source>
        <translation>Aktualisierung erforderlich</translation>
    </message>
    <message>
        <source>Confirmation required for super PIN activation</source>
        <translation>Für die Aktivierung des Super-PIN ist eine Bestätigung erforderlich</translation>
    </message>
    <message>
        <source>Failed to queue events</source>
        <translation>Ereignisse konnten nicht eingereiht werden</translation>
    </message>
    <message>
        <source>Failed to process events</source>
        <translation>Ereignisse konnten nicht verarbeitet werden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
</context>
<context>
    <name>CAppDataManager</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Please choose a different path</source>
        <translation>Bitte wählen Sie einen anderen Pfad</translation>
    </message>
    <message>
        <source>Invalid Path</source>
        <translation>Ungültiger Pfad</translation>
    </message>
    <message>
        <source>Path Already Exists</source>
        <translation>Pfad existiert bereits</translation>
    </message>
    <message>
        <source>&apos;%1&apos; seems to be already used as a Keldarine Data location.
Please choose a different path</source>
        <translation>&apos;%1&apos; scheint bereits als Keldarine-Datenordner verwendet zu werden.
Bitte wählen Sie einen anderen Pfad</translation>
    </message>
    <message>
        <source>%1
Please choose a different path</source>
        <translation>%1
Bitte wählen Sie einen anderen Pfad</translation>
    </message>
    <message>
        <source>The free disk space on &apos;%1&apos; could not be determined.
Please choose a different path</source>
        <comment>OTHER</comment>
        <translation>Der freie Speicherplatz auf &apos;%1&apos; konnte nicht ermittelt werden.
Bitte wählen Sie einen anderen Pfad</translation>
    </message>
    <message>
        <source>Not enough free disk space</source>
        <comment>OTHER</comment>
        <translation>Nicht genügend freier Speicherplatz</translation>
    </message>
    <message>
        <source>There is not enough free disk space on %1.

Delete one or more files to free disk space, and then try again.

Available: %2
Required: %3</source>
        <comment>OTHER</comment>
        <translation>Auf %1 ist nicht genügend freier Speicherplatz vorhanden.

Löschen Sie eine oder mehrere Dateien, um Speicherplatz freizugeben, und versuchen Sie es dann erneut.

Verfügbar: %2
Benötigt: %3</translation>
    </message>
    <message>
        <source>The free disk space on &apos;%1&apos; could not be determined.</source>
        <comment>OTHER</comment>
        <translation>Der freie Speicherplatz auf &apos;%1&apos; konnte nicht ermittelt werden.</translation>
    </message>
    <message>
        <source>There is not enough free disk space on %1.
Available: %2
Required: %3</source>
        <comment>OTHER</comment>
        <translation>Auf %1 ist nicht genügend freier Speicherplatz vorhanden.
Verfügbar: %2
Benötigt: %3</translation>
    </message>
    <message>
        <source>Invalid new data path.</source>
        <translation>Ungültiger neuer Datenpfad.</translation>
    </message>
    <message>
        <source>Unable to create new data path</source>
        <translation>Neuer Datenpfad konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Could not copy data into the new location.</source>
        <translation>Die Daten konnten nicht an den neuen Ort kopiert werden.</translation>
    </message>
</context>
<context>
    <name>CArchiver</name>
    <message>
        <source>File %1 is not synced: no permission to read it.</source>
        <translation>Datei %1 wird nicht synchronisiert: keine Berechtigung zum Lesen.</translation>
    </message>
    <message>
        <source>Folder %1 is not synced: no permission to read it.</source>
        <translation>Ordner %1 wird nicht synchronisiert: keine Berechtigung zum Lesen.</translation>
    </message>
    <message>
        <source>It is synced once it can be read.</source>
        <translation>Der Eintrag wird synchronisiert, sobald er gelesen werden kann.</translation>
    </message>
    <message>
        <source>File %1 is synced as %2: %3 has the same name but for letter case.</source>
        <translation>Datei %1 wird als %2 synchronisiert: %3 hat bis auf die Groß- und Kleinschreibung denselben Namen.</translation>
    </message>
    <message>
        <source>Folder %1 is synced as %2: %3 has the same name but for letter case.</source>
        <translation>Ordner %1 wird als %2 synchronisiert: %3 hat bis auf die Groß- und Kleinschreibung denselben Namen.</translation>
    </message>
    <message>
        <source>Members whose disks do not tell letter case apart could not hold both.</source>
        <translation>Mitglieder, deren Datenträger Groß- und Kleinschreibung nicht unterscheiden, könnten nicht beide speichern.</translation>
    </message>
</context>
<context>
    <name>CArchiverTask</name>
    <message>
        <source>Archiving</source>
        <translation>Archivierung</translation>
    </message>
</context>
<context>
    <name>CBackup</name>
    <message>
        <source>Failed to decrypt file: %1</source>
        <translation>Datei konnte nicht entschlüsselt werden: %1</translation>
    </message>
    <message>
        <source>Failed to import server: %1</source>
        <translation>Server konnte nicht importiert werden: %1</translation>
    </message>
    <message>
        <source>Failed to import user: %1</source>
        <translation>Benutzer konnte nicht importiert werden: %1</translation>
    </message>
    <message>
        <source>Spaces cannot be imported yet.</source>
        <translation>Spaces können noch nicht importiert werden.</translation>
    </message>
</context>
<context>
    <name>CBackupApi</name>
    <message>
        <source>%1: the file cannot be decrypted, it is damaged or no backup of this account</source>
        <translation>%1: Die Datei kann nicht entschlüsselt werden, sie ist beschädigt oder keine Sicherung dieses Kontos</translation>
    </message>
    <message>
        <source>The backup is larger than %1 MiB</source>
        <translation>Die Sicherung ist größer als %1 MiB</translation>
    </message>
    <message>
        <source>Failed to import backup</source>
        <translation>Die Sicherung konnte nicht importiert werden</translation>
    </message>
    <message>
        <source>Failed to create backup</source>
        <translation>Die Sicherung konnte nicht erstellt werden</translation>
    </message>
</context>
<context>
    <name>CCSVExportApi</name>
    <message>
        <source>Invalid Space id</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ungültige Space-ID</translation>
    </message>
    <message>
        <source>Invalid Space phase</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ungültige Space-Phase</translation>
    </message>
    <message>
        <source>Failed to export CSV file</source>
        <translation>CSV-Datei konnte nicht exportiert werden</translation>
    </message>
    <message>
        <source>Failed to create temporary dir</source>
        <translation>Temporäres Verzeichnis konnte nicht angelegt werden</translation>
    </message>
</context>
<context>
    <name>CCacheContext</name>
    <message>
        <source>Unlimited</source>
        <translation>Unbegrenzt</translation>
    </message>
</context>
<context>
    <name>CCurrentUser</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Invalid email address.</source>
        <translation>Ungültige E-Mail-Adresse.</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>A confirmation email has been sent to %1. Your email address will be updated on the server once you have clicked on the confirmation link in the email.</source>
        <translation>Eine Bestätigungs-E-Mail wurde an %1 gesendet. Ihre E-Mail-Adresse wird auf dem Server aktualisiert, sobald Sie auf den Bestätigungslink in der E-Mail geklickt haben.</translation>
    </message>
    <message>
        <source>Email address successfully updated.</source>
        <translation>Die E-Mail-Adresse wurde erfolgreich aktualisiert.</translation>
    </message>
    <message>
        <source>Email address is already in use.</source>
        <translation>Die E-Mail-Adresse wird bereits verwendet.</translation>
    </message>
    <message>
        <source>Email address is in use by a foreign Registration Server.</source>
        <translation>Die E-Mail-Adresse wird von einem fremden Registrierungsserver verwendet.</translation>
    </message>
    <message>
        <source>Unable to get temporary password</source>
        <translation>Temporäres Passwort konnte nicht abgerufen werden</translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation>Ungültiges Passwort</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long.</source>
        <translation>Das Passwort muss mindestens 8 Zeichen lang sein.</translation>
    </message>
    <message>
        <source>Password required.</source>
        <translation>Passwort erforderlich.</translation>
    </message>
    <message>
        <source>Unable to set password</source>
        <translation>Passwort konnte nicht festgelegt werden</translation>
    </message>
    <message>
        <source>Failed to scale down image, please select a smaller picture</source>
        <translation>Das Bild konnte nicht verkleinert werden, bitte wählen Sie ein kleineres Bild</translation>
    </message>
    <message>
        <source>Unable to set profile picture</source>
        <translation>Profilbild konnte nicht festgelegt werden</translation>
    </message>
    <message>
        <source>An error has occurred.</source>
        <translation>Ein Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>Unable to clear profile picture</source>
        <translation>Profilbild konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>Choose Picture</source>
        <translation>Bild auswählen</translation>
    </message>
    <message>
        <source>Pictures (*.png *.jpg *.jpeg *.bmp *.gif)</source>
        <translation>Bilder (*.png *.jpg *.jpeg *.bmp *.gif)</translation>
    </message>
</context>
<context>
    <name>CDAV2</name>
    <message>
        <source>Log slot %1 of this Space on the server holds no message readable with the Space&apos;s key; it was passed.</source>
        <translation>Log-Platz %1 dieses Spaces auf dem Server enthält keine Nachricht, die sich mit dem Schlüssel des Spaces lesen lässt; er wurde übersprungen.</translation>
    </message>
    <message>
        <source>Log slots %1 to %2 of this Space on the server hold no message readable with the Space&apos;s key; they were passed.</source>
        <translation>Die Log-Plätze %1 bis %2 dieses Spaces auf dem Server enthalten keine Nachricht, die sich mit dem Schlüssel des Spaces lesen lässt; sie wurden übersprungen.</translation>
    </message>
    <message>
        <source>This device reads such slots again now and then and takes in a message found there.</source>
        <translation>Dieses Gerät liest solche Plätze ab und zu erneut und übernimmt eine Nachricht, die es dort findet.</translation>
    </message>
</context>
<context>
    <name>CDataBaseStart</name>
    <message>
        <source>The disk of %1 is full (%2 free): the database cannot be written there. Make room on that disk and start the program again.</source>
        <translation>Die Festplatte von %1 ist voll (%2 frei): Die Datenbank kann dort nicht geschrieben werden. Schaffen Sie Platz auf dieser Festplatte und starten Sie das Programm erneut.</translation>
    </message>
    <message>
        <source>unable to put the Spaces up for recovery</source>
        <translation>die Spaces konnten nicht zur Wiederherstellung vorgemerkt werden</translation>
    </message>
    <message>
        <source>Rows that tie the files on disk to their Spaces were lost (%1). Nothing is sent for those files as new: the Spaces %2 are taken anew from their servers, each folder is set aside first, and the files that match the Space by path come back from there.</source>
        <translation>Zeilen, die die Dateien auf der Festplatte ihren Spaces zuordnen, gingen verloren (%1). Für diese Dateien wird nichts als neu gesendet: Die Spaces %2 werden neu von ihren Servern übernommen, jeder Ordner wird zuvor beiseitegelegt, und die Dateien, die dem Space nach Pfad entsprechen, kommen von dort zurück.</translation>
    </message>
    <message>
        <source>Starting Database</source>
        <translation>Datenbank wird gestartet</translation>
    </message>
    <message>
        <source>Cannot access Database</source>
        <translation>Kein Zugriff auf die Datenbank</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>failed to create database instance</source>
        <translation>die Datenbankinstanz konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>failed to startup database</source>
        <translation>die Datenbank konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>unable to get database server version</source>
        <translation>die Version des Datenbankservers konnte nicht ermittelt werden</translation>
    </message>
    <message>
        <source>failed to get database table count</source>
        <translation>die Anzahl der Datenbanktabellen konnte nicht ermittelt werden</translation>
    </message>
    <message>
        <source>unable to create database tables</source>
        <translation>die Datenbanktabellen konnten nicht angelegt werden</translation>
    </message>
    <message>
        <source>failed to load schema version</source>
        <translation>die Schemaversion konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>the database was created by version %1 of Keldarine. Upgrade is required</source>
        <translation>die Datenbank wurde von Keldarine-Version %1 angelegt. Eine Aktualisierung ist erforderlich</translation>
    </message>
    <message>
        <source>Upgrading from Version %1</source>
        <translation>Aktualisierung von Version %1</translation>
    </message>
    <message>
        <source>Failed to Upgrade Database from Version %1</source>
        <translation>Die Datenbank konnte nicht von Version %1 aktualisiert werden</translation>
    </message>
    <message>
        <source>unable to remove Space folder decoration</source>
        <translation>die Kennzeichnung der Space-Ordner konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>unable to delete old database</source>
        <translation>die alte Datenbank konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <source>failed to startup database after deleting old version</source>
        <translation>die Datenbank konnte nach dem Löschen der alten Version nicht gestartet werden</translation>
    </message>
    <message>
        <source>unable to set database version</source>
        <translation>die Datenbankversion konnte nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Importing Last Backup</source>
        <translation>Letzte Sicherung wird importiert</translation>
    </message>
    <message>
        <source>unable to import most recent backup</source>
        <translation>die neueste Sicherung konnte nicht importiert werden</translation>
    </message>
    <message>
        <source>unable to create database indices</source>
        <translation>die Datenbankindizes konnten nicht angelegt werden</translation>
    </message>
    <message>
        <source>Database Started</source>
        <translation>Datenbank gestartet</translation>
    </message>
    <message>
        <source>unable to update database tables</source>
        <translation>die Datenbanktabellen konnten nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>Checking Database Consistency ...</source>
        <translation>Konsistenz der Datenbank wird geprüft ...</translation>
    </message>
    <message>
        <source>unable to check Database Consistency</source>
        <translation>die Konsistenz der Datenbank konnte nicht geprüft werden</translation>
    </message>
    <message>
        <source>unable to finish Database Update</source>
        <translation>die Aktualisierung der Datenbank konnte nicht abgeschlossen werden</translation>
    </message>
    <message>
        <source>Recovering Database</source>
        <translation>Datenbank wird wiederhergestellt</translation>
    </message>
    <message>
        <source>To recover it, stop the program and start it again with --perform-db-recovery=true: the recovery works on a copy and keeps the damaged file.</source>
        <translation>Zum Wiederherstellen das Programm beenden und mit --perform-db-recovery=true neu starten: Die Wiederherstellung arbeitet an einer Kopie und behält die beschädigte Datei.</translation>
    </message>
    <message>
        <source>%1: nothing</source>
        <translation>%1: nichts</translation>
    </message>
    <message>
        <source>%1: the rows after %2</source>
        <translation>%1: die Zeilen nach %2</translation>
    </message>
    <message>
        <source>%1: the rows up to %2</source>
        <translation>%1: die Zeilen bis %2</translation>
    </message>
    <message>
        <source>%1: the rows after %2 up to %3</source>
        <translation>%1: die Zeilen nach %2 bis %3</translation>
    </message>
    <message>
        <source>%1: %2 rows that its rules refuse</source>
        <translation>%1: %2 Zeilen, die ihre Regeln ablehnen</translation>
    </message>
    <message>
        <source>The database could not be recovered: %1. It was left as it was.</source>
        <translation>Die Datenbank konnte nicht wiederhergestellt werden: %1. Sie blieb, wie sie war.</translation>
    </message>
    <message>
        <source>the list of its tables cannot be read (%1)</source>
        <translation>die Liste ihrer Tabellen ist nicht lesbar (%1)</translation>
    </message>
    <message>
        <source>%1 could not be made again (%2)</source>
        <translation>%1 konnte nicht neu angelegt werden (%2)</translation>
    </message>
    <message>
        <source>the recovered file failed its check (%1)</source>
        <translation>die wiederhergestellte Datei hat die Prüfung nicht bestanden (%1)</translation>
    </message>
    <message>
        <source>the damaged file could not be kept</source>
        <translation>die beschädigte Datei konnte nicht aufbewahrt werden</translation>
    </message>
    <message>
        <source>the damaged file&apos;s journal could not be set aside</source>
        <translation>das Journal der beschädigten Datei konnte nicht beiseitegelegt werden</translation>
    </message>
    <message>
        <source>the recovered file could not take the database&apos;s place</source>
        <translation>die wiederhergestellte Datei konnte nicht an die Stelle der Datenbank treten</translation>
    </message>
    <message>
        <source>There is no database to recover.</source>
        <translation>Es gibt keine Datenbank, die wiederhergestellt werden könnte.</translation>
    </message>
    <message>
        <source>not enough free disk space</source>
        <translation>nicht genug freier Speicherplatz</translation>
    </message>
    <message>
        <source>its copy could not be made</source>
        <translation>ihre Kopie konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>The database was recovered: %1 rows of %2 tables carried over. The damaged file is kept as %3.</source>
        <translation>Die Datenbank wurde wiederhergestellt: %1 Zeilen aus %2 Tabellen übernommen. Die beschädigte Datei bleibt als %3 erhalten.</translation>
    </message>
    <message>
        <source>What could not be read: %1</source>
        <translation>Nicht lesbar war: %1</translation>
    </message>
</context>
<context>
    <name>CDateTimeHelper</name>
    <message>
        <source>in Total</source>
        <translation>insgesamt</translation>
    </message>
    <message>
        <source>per Day</source>
        <translation>pro Tag</translation>
    </message>
    <message>
        <source>per Week</source>
        <translation>pro Woche</translation>
    </message>
    <message>
        <source>per Month</source>
        <translation>pro Monat</translation>
    </message>
    <message>
        <source>per Quarter</source>
        <translation>pro Quartal</translation>
    </message>
    <message>
        <source>per HalfYear</source>
        <translation>pro Halbjahr</translation>
    </message>
    <message>
        <source>per Year</source>
        <translation>pro Jahr</translation>
    </message>
    <message>
        <source>today %1</source>
        <translation>heute %1</translation>
    </message>
    <message>
        <source>today</source>
        <translation>heute</translation>
    </message>
</context>
<context>
    <name>CDelayedSynchronizerTask</name>
    <message>
        <source>Synchronizing</source>
        <translation>Synchronisierung</translation>
    </message>
</context>
<context>
    <name>CDontShowAgainAlerts</name>
    <message>
        <source>The Inbox feature requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation>Die Funktion „Inbox“ setzt voraus, dass alle Mitglieder des Space auf Version %1 oder neuer aktualisieren. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>The Web Access feature requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation>Die Funktion „Webzugriff“ setzt voraus, dass alle Mitglieder des Space auf Version %1 oder neuer aktualisieren. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>The Read Confirmation feature requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation>Die Funktion „Lesebestätigung“ setzt voraus, dass alle Mitglieder des Space auf Version %1 oder neuer aktualisieren. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>New publish features like encryption and short URL require that all Space members upgrade to version %1 or later. Do you want to publish using the new features or the old features?</source>
        <translation>Neue Veröffentlichungsfunktionen wie Verschlüsselung und kurze URL setzen voraus, dass alle Mitglieder des Space auf Version %1 oder neuer aktualisieren. Möchten Sie mit den neuen oder mit den alten Funktionen veröffentlichen?</translation>
    </message>
    <message>
        <source>The new Automatic Trash Cleanup feature is now synced between all clients and require that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation>Die neue Funktion „Automatische Papierkorb-Bereinigung“ wird jetzt zwischen allen Geräten synchronisiert und setzt voraus, dass alle Mitglieder des Space auf Version %1 oder neuer aktualisieren. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Setting a Default Join Mode requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation>Das Festlegen eines Standard-Beitrittsmodus setzt voraus, dass alle Mitglieder des Space auf Version %1 oder neuer aktualisieren. Möchten Sie fortfahren?</translation>
    </message>
</context>
<context>
    <name>CDownloaderTask</name>
    <message>
        <source>Downloading</source>
        <translation>Download</translation>
    </message>
</context>
<context>
    <name>CFSDBOperations</name>
    <message>
        <source>Keldarine notification for file %1 in Space %2</source>
        <translation>Keldarine-Benachrichtigung für die Datei %1 im Space %2</translation>
    </message>
    <message>
        <source>Space:	%1
File:	%2

</source>
        <translation>Space:	%1
Datei:	%2

</translation>
    </message>
    <message>
        <source>Keldarine notification in Space %2</source>
        <translation>Keldarine-Benachrichtigung im Space %2</translation>
    </message>
    <message>
        <source>Space:	%1

</source>
        <translation>Space:	%1

</translation>
    </message>
</context>
<context>
    <name>CFeatureUpgradeConfirmation</name>
    <message>
        <source>Use new features</source>
        <translation>Neue Funktionen verwenden</translation>
    </message>
    <message>
        <source>Use old features</source>
        <translation>Alte Funktionen verwenden</translation>
    </message>
</context>
<context>
    <name>CFileCommentModelDataFetcher</name>
    <message>
        <source>(Deleted)</source>
        <translation>(Gelöscht)</translation>
    </message>
</context>
<context>
    <name>CFileImporter</name>
    <message>
        <source>An item with name &apos;%1&apos; already exists in this location:</source>
        <translation>An diesem Ort gibt es bereits ein Element mit dem Namen &apos;%1&apos;:</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Alle ersetzen</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Keep All</source>
        <translation>Alle behalten</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
</context>
<context>
    <name>CFileListModel</name>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Change Locking Status?</source>
        <translation>Sperrstatus ändern?</translation>
    </message>
    <message>
        <source>Lock File</source>
        <translation>Datei sperren</translation>
    </message>
    <message>
        <source>Unlock File</source>
        <translation>Datei entsperren</translation>
    </message>
    <message>
        <source>Change Offline Availability?</source>
        <translation>Offline-Verfügbarkeit ändern?</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Einschalten</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Ausschalten</translation>
    </message>
    <message>
        <source>Choose archive start time</source>
        <translation>Archivierungsbeginn wählen</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>Invalid Directory Name</source>
        <translation>Ungültiger Ordnername</translation>
    </message>
    <message>
        <source>Invalid File Name</source>
        <translation>Ungültiger Dateiname</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>Restore from Trash</source>
        <translation>Aus dem Papierkorb wiederherstellen</translation>
    </message>
    <message>
        <source>Delete on Server</source>
        <translation>Auf dem Server löschen</translation>
    </message>
    <message>
        <source>Enter Password:</source>
        <translation>Passwort eingeben:</translation>
    </message>
</context>
<context>
    <name>CFileModelDataFetcher</name>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation>%1 - %2</translation>
    </message>
    <message>
        <source>Locked by %1 - %2</source>
        <translation>Gesperrt von %1 - %2</translation>
    </message>
    <message>
        <source>Newer file version available</source>
        <translation>Neuere Dateiversion verfügbar</translation>
    </message>
    <message>
        <source>%1 - %2 - %3</source>
        <translation>%1 - %2 - %3</translation>
    </message>
</context>
<context>
    <name>CFileNameValidator</name>
    <message>
        <source>Filename is empty.</source>
        <translation>Der Dateiname ist leer.</translation>
    </message>
    <message>
        <source>Filename is invalid.</source>
        <translation>Der Dateiname ist ungültig.</translation>
    </message>
    <message>
        <source>Filename is filtered.</source>
        <translation>Der Dateiname wird gefiltert.</translation>
    </message>
    <message>
        <source>Filename/Path too long.</source>
        <translation>Dateiname oder Pfad ist zu lang.</translation>
    </message>
    <message>
        <source>Directory already exists.</source>
        <translation>Der Ordner existiert bereits.</translation>
    </message>
    <message>
        <source>File already exists.</source>
        <translation>Die Datei existiert bereits.</translation>
    </message>
    <message>
        <source>Unknown Error.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
</context>
<context>
    <name>CGenerateEvent</name>
    <message>
        <source>Application not running</source>
        <translation>Das Programm läuft nicht</translation>
    </message>
    <message>
        <source>Device is wiped</source>
        <translation>Das Gerät wurde gelöscht</translation>
    </message>
    <message>
        <source>Wrong user</source>
        <translation>Falscher Benutzer</translation>
    </message>
    <message>
        <source>Invalid file name</source>
        <translation>Ungültiger Dateiname</translation>
    </message>
    <message>
        <source>Inbox invalid</source>
        <translation>Ungültige Inbox</translation>
    </message>
    <message>
        <source>Space not found</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space nicht gefunden</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Vorgang nicht erlaubt</translation>
    </message>
    <message>
        <source>Inbox expired</source>
        <translation>Die Inbox ist abgelaufen</translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation>Falsches Passwort</translation>
    </message>
    <message>
        <source>File already exists.</source>
        <translation>Die Datei existiert bereits.</translation>
    </message>
    <message>
        <source>Failed to update inbox</source>
        <translation>Die Inbox konnte nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>Upload limit reached</source>
        <translation>Upload-Limit erreicht</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>Die Datei ist zu groß</translation>
    </message>
    <message>
        <source>Inbox size limit reached</source>
        <translation>Größenlimit der Inbox erreicht</translation>
    </message>
    <message>
        <source>Internal Error!</source>
        <translation>Interner Fehler!</translation>
    </message>
</context>
<context>
    <name>CGuiEventManager</name>
    <message>
        <source>Untrashing File: %1</source>
        <translation>Datei wird aus dem Papierkorb wiederhergestellt: %1</translation>
    </message>
    <message>
        <source>Trashing File: %1</source>
        <translation>Datei wird in den Papierkorb verschoben: %1</translation>
    </message>
    <message>
        <source>Moving File: %1</source>
        <translation>Datei wird verschoben: %1</translation>
    </message>
    <message>
        <source>Deleting File Version: %1</source>
        <translation>Dateiversion wird gelöscht: %1</translation>
    </message>
    <message>
        <source>Changing Current Version of File: %1</source>
        <translation>Aktuelle Version der Datei wird geändert: %1</translation>
    </message>
    <message>
        <source>Creating Folder: %1</source>
        <translation>Ordner wird angelegt: %1</translation>
    </message>
    <message>
        <source>Untrashing Folder: %1</source>
        <translation>Ordner wird aus dem Papierkorb wiederhergestellt: %1</translation>
    </message>
    <message>
        <source>Trashing Folder: %1</source>
        <translation>Ordner wird in den Papierkorb verschoben: %1</translation>
    </message>
    <message>
        <source>Moving Folder: %1</source>
        <translation>Ordner wird verschoben: %1</translation>
    </message>
    <message>
        <source>Deleting Folder: %1</source>
        <translation>Ordner wird gelöscht: %1</translation>
    </message>
    <message>
        <source>Publishing File Version: %1</source>
        <translation>Dateiversion wird veröffentlicht: %1</translation>
    </message>
    <message>
        <source>Unpublishing File Version: %1</source>
        <translation>Veröffentlichung der Dateiversion wird aufgehoben: %1</translation>
    </message>
    <message>
        <source>Adding Comment for File: %1</source>
        <translation>Kommentar zur Datei wird hinzugefügt: %1</translation>
    </message>
    <message>
        <source>Removing Comment for File: %1</source>
        <translation>Kommentar zur Datei wird entfernt: %1</translation>
    </message>
    <message>
        <source>Copying File: %1</source>
        <translation>Datei wird kopiert: %1</translation>
    </message>
    <message>
        <source>Exporting File: %1</source>
        <translation>Datei wird exportiert: %1</translation>
    </message>
</context>
<context>
    <name>CGuiHelper</name>
    <message numerus="yes">
        <source>%L1 millisecond(s)</source>
        <translation>
            <numerusform>%L1 Millisekunde</numerusform>
            <numerusform>%L1 Millisekunden</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CInvitationListModel</name>
    <message>
        <source>Error accepting invitation</source>
        <translation>Fehler beim Annehmen der Einladung</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Akzeptieren</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Zurückweisen</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Beitreten</translation>
    </message>
    <message>
        <source>Advanced...</source>
        <translation>Erweitert...</translation>
    </message>
    <message>
        <source>Advanced Options:</source>
        <translation>Erweiterte Optionen:</translation>
    </message>
    <message>
        <source>Keep files on server</source>
        <translation>Dateien auf dem Server belassen</translation>
    </message>
    <message>
        <source>Download all files</source>
        <translation>Alle Dateien herunterladen</translation>
    </message>
    <message>
        <source>Copy files from backup</source>
        <translation>Dateien aus einer Sicherung kopieren</translation>
    </message>
    <message>
        <source>Select location</source>
        <translation>Ort auswählen</translation>
    </message>
    <message>
        <source>Password required</source>
        <translation>Passwort erforderlich</translation>
    </message>
    <message>
        <source>Enter Password for: %1</source>
        <translation>Passwort eingeben für: %1</translation>
    </message>
    <message>
        <source>The password is incorrect.</source>
        <translation>Das Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Join Space &apos;%1&apos;?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Dem Space „%1“ beitreten?</translation>
    </message>
    <message numerus="yes">
        <source>Join %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space beitreten?</numerusform>
            <numerusform>%n Spaces beitreten?</numerusform>
        </translation>
    </message>
    <message>
        <source>Mount Space in Virtual File System</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space im virtuellen Dateisystem einbinden</translation>
    </message>
    <message>
        <source>Select Space Location</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ort des Space wählen</translation>
    </message>
    <message>
        <source>Really decline invitation to Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Einladung in den Space %1 wirklich ablehnen?</translation>
    </message>
    <message numerus="yes">
        <source>Really decline invitations to %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Einladung in %n Space wirklich ablehnen?</numerusform>
            <numerusform>Einladungen in %n Spaces wirklich ablehnen?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CInvitationModelListItem</name>
    <message>
        <source>Set Permission</source>
        <translation>Rechte festlegen</translation>
    </message>
    <message>
        <source>Your Permissions are not editable</source>
        <translation>Ihre Rechte können nicht bearbeitet werden</translation>
    </message>
    <message>
        <source>You cannot change the Permissions of this user</source>
        <translation>Sie können die Rechte dieses Benutzers nicht ändern</translation>
    </message>
    <message>
        <source>You cannot change the Permissions of an existing user in this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Sie können die Rechte eines vorhandenen Benutzers in diesem Space nicht ändern</translation>
    </message>
    <message>
        <source>Set Permissions for the user already in this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Rechte für den Benutzer festlegen, der bereits in diesem Space ist</translation>
    </message>
    <message>
        <source>You cannot change the Permissions of this user in this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Sie können die Rechte dieses Benutzers in diesem Space nicht ändern</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>CInviteNewMemberListModel</name>
    <message>
        <source>Invitation password</source>
        <translation>Einladungspasswort</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error inviting %1 to Space %2:
%3</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Einladen von %1 in den Space %2:
%3</translation>
    </message>
</context>
<context>
    <name>CInviteNewMemberModelDataFetcher</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>User &quot;%1&quot; is unknown.</source>
        <translation>Der Benutzer „%1“ ist unbekannt.</translation>
    </message>
    <message>
        <source>Set Permissions for user &apos;%1&apos;</source>
        <translation>Rechte für den Benutzer &apos;%1&apos; festlegen</translation>
    </message>
    <message>
        <source>You are not allowed to invite members to this Space.</source>
        <translation>Sie dürfen keine Mitglieder in diesen Space einladen.</translation>
    </message>
    <message>
        <source>Keldarine notification for file &apos;%1&apos; in Space &apos;%2&apos;</source>
        <comment>SPACEFOLDER</comment>
        <translation>Keldarine-Benachrichtigung für die Datei &apos;%1&apos; im Space &apos;%2&apos;</translation>
    </message>
    <message>
        <source>From User: %1
Space: %2
File: %3

</source>
        <comment>SPACEFOLDER</comment>
        <translation>Von Benutzer: %1
Space: %2
Datei: %3

</translation>
    </message>
    <message>
        <source>Keldarine notification in Space &apos;%2&apos;</source>
        <comment>SPACEFOLDER</comment>
        <translation>Keldarine-Benachrichtigung im Space &apos;%2&apos;</translation>
    </message>
    <message>
        <source>From User: %1
Space: %2

</source>
        <comment>SPACEFOLDER</comment>
        <translation>Von Benutzer: %1
Space: %2

</translation>
    </message>
    <message>
        <source>Failed to send email.</source>
        <translation>Die E-Mail konnte nicht gesendet werden.</translation>
    </message>
</context>
<context>
    <name>CIsAllowed</name>
    <message>
        <source>Inbox user/url not configured, contact your system administrator</source>
        <translation>Inbox-Benutzer/-URL nicht eingerichtet, wenden Sie sich an Ihren Systemadministrator</translation>
    </message>
    <message>
        <source>Invalid Space status</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ungültiger Space-Status</translation>
    </message>
    <message>
        <source>Insufficient rights</source>
        <translation>Unzureichende Rechte</translation>
    </message>
</context>
<context>
    <name>CJsonApi</name>
    <message>
        <source>The rights of the Space&apos;s owner cannot be changed.</source>
        <translation>Die Rechte des Besitzers des Spaces können nicht geändert werden.</translation>
    </message>
    <message>
        <source>Unknown function</source>
        <translation>Unbekannte Funktion</translation>
    </message>
    <message>
        <source>Profile picture too big</source>
        <translation>Das Profilbild ist zu groß</translation>
    </message>
    <message>
        <source>Request body too large</source>
        <translation>Der Inhalt der Anfrage ist zu groß</translation>
    </message>
    <message>
        <source>Missing Parameter: &apos;%1&apos;</source>
        <translation>Fehlender Parameter: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>No profile info given</source>
        <translation>Keine Profildaten angegeben</translation>
    </message>
    <message>
        <source>No profile picture</source>
        <translation>Kein Profilbild</translation>
    </message>
    <message>
        <source>Unsupported profile picture</source>
        <translation>Nicht unterstütztes Profilbild</translation>
    </message>
    <message>
        <source>Unknown id=%1</source>
        <translation>Unbekannte id=%1</translation>
    </message>
    <message>
        <source>Empty picture</source>
        <translation>Leeres Bild</translation>
    </message>
    <message>
        <source>Super PIN not activated</source>
        <translation>Super-PIN nicht aktiviert</translation>
    </message>
    <message>
        <source>Key repository is not enabled</source>
        <translation>Der Schlüsselspeicher ist nicht eingeschaltet</translation>
    </message>
    <message>
        <source>Unable to read the key repository</source>
        <translation>Der Schlüsselspeicher konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Updating of local encryption settings has been disabled</source>
        <translation>Das Ändern der lokalen Verschlüsselungseinstellungen wurde ausgeschaltet</translation>
    </message>
    <message>
        <source>Failed to change local encryption (response code: %1, server code: %2)</source>
        <translation>Die lokale Verschlüsselung konnte nicht geändert werden (Antwortcode: %1, Servercode: %2)</translation>
    </message>
    <message>
        <source>Invalid Parameter: &apos;%1&apos; = %2</source>
        <translation>Ungültiger Parameter: &apos;%1&apos; = %2</translation>
    </message>
    <message>
        <source>Unknown activity filter: %1</source>
        <translation>Unbekannter Aktivitätsfilter: %1</translation>
    </message>
    <message>
        <source>Unknown user filter: %1</source>
        <translation>Unbekannter Benutzerfilter: %1</translation>
    </message>
    <message>
        <source>Invalid Parameter: &apos;%1&apos;</source>
        <translation>Ungültiger Parameter: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Private key for device not found</source>
        <translation>Privater Schlüssel des Geräts nicht gefunden</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anonym</translation>
    </message>
    <message>
        <source>Invalid version</source>
        <translation>Ungültige Version</translation>
    </message>
    <message>
        <source>Unknown Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Unbekannter Space: %1</translation>
    </message>
    <message>
        <source>Invalid action</source>
        <translation>Ungültige Aktion</translation>
    </message>
    <message>
        <source>Invalid target for action</source>
        <translation>Ungültiges Ziel für die Aktion</translation>
    </message>
    <message>
        <source>Inbox: %1</source>
        <translation>Inbox: %1</translation>
    </message>
    <message>
        <source>Published file: %1</source>
        <translation>Veröffentlichte Datei: %1</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Name conflict</source>
        <translation>Namenskonflikt</translation>
    </message>
    <message>
        <source>No such target path</source>
        <translation>Der Zielpfad existiert nicht</translation>
    </message>
    <message>
        <source>File can&apos;t be deleted due to data retention settings</source>
        <translation>Die Datei kann wegen der Einstellungen zur Datenaufbewahrung nicht gelöscht werden</translation>
    </message>
    <message>
        <source>The Space has been deactivated.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space wurde deaktiviert.</translation>
    </message>
    <message>
        <source>Missing action identifier</source>
        <translation>Die Kennung der Aktion fehlt</translation>
    </message>
    <message>
        <source>Missing Space id</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Space-ID fehlt</translation>
    </message>
    <message>
        <source>Missing filePath</source>
        <translation>filePath fehlt</translation>
    </message>
    <message>
        <source>Unknown file</source>
        <translation>Unbekannte Datei</translation>
    </message>
    <message>
        <source>File exists in file systyem: %1</source>
        <translation>Die Datei existiert im Dateisystem: %1</translation>
    </message>
    <message>
        <source>Missing new filePath</source>
        <translation>Der neue filePath fehlt</translation>
    </message>
    <message>
        <source>Missing New Space id</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die neue Space-ID fehlt</translation>
    </message>
    <message>
        <source>Moving files/folders between Spaces is not supported yet.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Das Verschieben von Dateien und Ordnern zwischen Spaces wird noch nicht unterstützt.</translation>
    </message>
    <message>
        <source>Rename failed: missing file id</source>
        <translation>Umbenennen fehlgeschlagen: Die Datei-ID fehlt</translation>
    </message>
    <message>
        <source>Unknown fuseFileSystem action: </source>
        <translation>Unbekannte fuseFileSystem-Aktion: </translation>
    </message>
    <message>
        <source>Unknown interval: &apos;%1&apos;</source>
        <translation>Unbekannter Zeitraum: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Invalid inbox</source>
        <translation>Ungültige Inbox</translation>
    </message>
    <message>
        <source>Unknown inbox ID</source>
        <translation>Unbekannte Inbox-ID</translation>
    </message>
    <message>
        <source>Inbox not found</source>
        <translation>Inbox nicht gefunden</translation>
    </message>
    <message>
        <source>Inbox has been deleted</source>
        <translation>Die Inbox wurde gelöscht</translation>
    </message>
    <message>
        <source>Inbox expired</source>
        <translation>Die Inbox ist abgelaufen</translation>
    </message>
    <message>
        <source>Too many failed attempts. Please try again later.</source>
        <translation>Zu viele fehlgeschlagene Versuche. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Unknown inbox</source>
        <translation>Unbekannte Inbox</translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation>Falsches Passwort</translation>
    </message>
    <message>
        <source>Too many comments</source>
        <translation>Zu viele Kommentare</translation>
    </message>
    <message>
        <source>User %1 unknown</source>
        <translation>Benutzer %1 unbekannt</translation>
    </message>
    <message>
        <source>Missing file id</source>
        <translation>Die Datei-ID fehlt</translation>
    </message>
    <message>
        <source>Invalid path</source>
        <translation>Ungültiger Pfad</translation>
    </message>
    <message>
        <source>Missing path</source>
        <translation>Der Pfad fehlt</translation>
    </message>
    <message>
        <source>Too many failed logins. Please try again later.</source>
        <translation>Zu viele fehlgeschlagene Anmeldungen. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Failed to login</source>
        <translation>Anmeldung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Failed to create session</source>
        <translation>Die Sitzung konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Syncing File(s)</source>
        <translation>Datei(en) werden synchronisiert</translation>
    </message>
    <message>
        <source>User Action Required</source>
        <translation>Eingriff des Benutzers erforderlich</translation>
    </message>
    <message>
        <source>All Synced</source>
        <translation>Alles synchronisiert</translation>
    </message>
    <message>
        <source>File is Published</source>
        <translation>Datei ist veröffentlicht</translation>
    </message>
    <message>
        <source>File is Locked</source>
        <translation>Datei ist gesperrt</translation>
    </message>
    <message>
        <source>File is Not Current Version</source>
        <translation>Datei ist nicht die aktuelle Version</translation>
    </message>
    <message>
        <source>File has invalid path/name</source>
        <translation>Datei hat einen ungültigen Pfad oder Namen</translation>
    </message>
    <message>
        <source>0-byte files can&apos;t be published</source>
        <translation>Dateien mit 0 Byte können nicht veröffentlicht werden</translation>
    </message>
    <message>
        <source>Short URLs for published files are disabled</source>
        <translation>Kurz-URLs für veröffentlichte Dateien sind ausgeschaltet</translation>
    </message>
    <message>
        <source>Encryption of published files is disabled</source>
        <translation>Die Verschlüsselung veröffentlichter Dateien ist ausgeschaltet</translation>
    </message>
    <message>
        <source>Empty PublishUrl</source>
        <translation>Leere PublishUrl</translation>
    </message>
    <message>
        <source>This file version is not published</source>
        <translation>Diese Dateiversion ist nicht veröffentlicht</translation>
    </message>
    <message>
        <source>This file is not published</source>
        <translation>Diese Datei ist nicht veröffentlicht</translation>
    </message>
    <message>
        <source>Filter must be one of %1</source>
        <translation>Der Filter muss einer von %1 sein</translation>
    </message>
    <message>
        <source>File has already been opened.</source>
        <translation>Die Datei wurde bereits geöffnet.</translation>
    </message>
    <message>
        <source>Could not commit Read Confirmation.</source>
        <translation>Die Lesebestätigung konnte nicht übertragen werden.</translation>
    </message>
    <message>
        <source>Only one of %1 can be specified</source>
        <translation>Nur einer der Werte %1 darf angegeben werden</translation>
    </message>
    <message>
        <source>Invalid filter: &apos;%1&apos;</source>
        <translation>Ungültiger Filter: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Invalid sortBy parameter: &apos;%1&apos;</source>
        <translation>Ungültiger sortBy-Parameter: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Creating DAVO servers is disabled</source>
        <translation>Das Anlegen von DAVO-Servern ist ausgeschaltet</translation>
    </message>
    <message>
        <source>Creating WebDAV servers is disabled</source>
        <translation>Das Anlegen von WebDAV-Servern ist ausgeschaltet</translation>
    </message>
    <message>
        <source>Server test failed</source>
        <translation>Servertest fehlgeschlagen</translation>
    </message>
    <message>
        <source>Invalid server type</source>
        <translation>Ungültiger Servertyp</translation>
    </message>
    <message>
        <source>A server with this name already exists.</source>
        <translation>Ein Server mit diesem Namen existiert bereits.</translation>
    </message>
    <message>
        <source>Invalid server id</source>
        <translation>Ungültige Server-ID</translation>
    </message>
    <message>
        <source>Invalid path: %1</source>
        <translation>Ungültiger Pfad: %1</translation>
    </message>
    <message>
        <source>Failed to create backup</source>
        <translation>Die Sicherung konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Server does not support Point-in-time Recovery</source>
        <translation>Der Server unterstützt keine Wiederherstellung auf einen Zeitpunkt</translation>
    </message>
    <message>
        <source>Synchronization for this Space is currently disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Synchronisation dieses Space ist zurzeit ausgeschaltet</translation>
    </message>
    <message>
        <source>Insufficient rights</source>
        <translation>Unzureichende Rechte</translation>
    </message>
    <message>
        <source>Point-in-time snapshots are disabled on the server</source>
        <translation>Zeitpunkt-Snapshots sind auf dem Server ausgeschaltet</translation>
    </message>
    <message>
        <source>Space is not in snapshot-preview mode</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space ist nicht in der Snapshot-Vorschau</translation>
    </message>
    <message>
        <source>Space needs to be active</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space muss aktiv sein</translation>
    </message>
    <message>
        <source>Depot storage limit reached</source>
        <translation>Die Speichergrenze des Depots ist erreicht</translation>
    </message>
    <message>
        <source>Space is offline</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space ist offline</translation>
    </message>
    <message>
        <source>An automatic snapshot is currently being created, manual snapshot creation is temporarily disabled</source>
        <translation>Zurzeit wird ein automatischer Snapshot erstellt, manuelle Snapshots sind vorübergehend nicht möglich</translation>
    </message>
    <message>
        <source>There is already a more recent snapshot</source>
        <translation>Es gibt bereits einen neueren Snapshot</translation>
    </message>
    <message>
        <source>Snapshot recovery already in progress</source>
        <translation>Eine Wiederherstellung aus einem Snapshot läuft bereits</translation>
    </message>
    <message>
        <source>Snapshot recovery not allowed due to data retention policy</source>
        <translation>Die Wiederherstellung aus einem Snapshot ist wegen der Richtlinie zur Datenaufbewahrung nicht erlaubt</translation>
    </message>
    <message>
        <source>Failed to refresh Snapshot list</source>
        <translation>Die Liste der Snapshots konnte nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>No snapshot selected for this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Für diesen Space ist kein Snapshot ausgewählt</translation>
    </message>
    <message>
        <source>Create Space disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation>Das Erstellen von Spaces ist ausgeschaltet</translation>
    </message>
    <message>
        <source>Invalid parameters</source>
        <translation>Ungültige Parameter</translation>
    </message>
    <message>
        <source>Virtual filesystem not supported</source>
        <translation>Virtuelles Dateisystem nicht unterstützt</translation>
    </message>
    <message>
        <source>Failed to monitor Space activation status</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Aktivierungsstatus des Space konnte nicht überwacht werden</translation>
    </message>
    <message>
        <source>Unknown invitation</source>
        <translation>Unbekannte Einladung</translation>
    </message>
    <message>
        <source>Invitation is password protected</source>
        <translation>Die Einladung ist passwortgeschützt</translation>
    </message>
    <message>
        <source>Failed to decrypt invitation</source>
        <translation>Die Einladung konnte nicht entschlüsselt werden</translation>
    </message>
    <message>
        <source>This Space can&apos;t be accessed from the WebPortal</source>
        <comment>SPACEFOLDER</comment>
        <translation>Auf diesen Space kann nicht über das WebPortal zugegriffen werden</translation>
    </message>
    <message>
        <source>Space not found</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space nicht gefunden</translation>
    </message>
    <message>
        <source>Invalid value %1s. Minimum is one minute</source>
        <translation>Ungültiger Wert %1 s. Das Minimum ist eine Minute</translation>
    </message>
    <message>
        <source>Space does not support read-confirmations</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space unterstützt keine Lesebestätigungen</translation>
    </message>
    <message>
        <source>Data Retention can&apos;t be enabled after the Space has been created</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Datenaufbewahrung kann nach dem Erstellen des Space nicht mehr eingeschaltet werden</translation>
    </message>
    <message>
        <source>Invalid value for startTime</source>
        <translation>Ungültiger Wert für startTime</translation>
    </message>
    <message>
        <source>data-retention is not enabled for this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Datenaufbewahrung ist für diesen Space nicht eingeschaltet</translation>
    </message>
    <message>
        <source>Invalid startTime, must not be older than the retention period</source>
        <translation>Ungültige startTime: Sie darf nicht älter als die Aufbewahrungsfrist sein</translation>
    </message>
    <message>
        <source>versionId missing</source>
        <translation>versionId fehlt</translation>
    </message>
    <message>
        <source>Unknown versionId=%1</source>
        <translation>Unbekannte versionId=%1</translation>
    </message>
    <message>
        <source>Unknown fileId=%1</source>
        <translation>Unbekannte fileId=%1</translation>
    </message>
    <message>
        <source>Invalid file</source>
        <translation>Ungültige Datei</translation>
    </message>
    <message>
        <source>This version is the current version.</source>
        <translation>Diese Version ist die aktuelle Version.</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>Veröffentlichen</translation>
    </message>
    <message>
        <source>Unpublish</source>
        <translation>Veröffentlichung aufheben</translation>
    </message>
    <message>
        <source>Invite Member...</source>
        <translation>Mitglied einladen…</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>File Versions</source>
        <translation>Dateiversionen</translation>
    </message>
    <message>
        <source>File Activities</source>
        <translation>Dateiaktivitäten</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Kommentare</translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation>Aktuelle Version</translation>
    </message>
    <message>
        <source>All Versions</source>
        <translation>Alle Versionen</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>URL kopieren</translation>
    </message>
    <message>
        <source>Send URL via Email</source>
        <translation>URL per E-Mail senden</translation>
    </message>
    <message>
        <source>Activities</source>
        <translation>Aktivitäten</translation>
    </message>
    <message>
        <source>Invitations</source>
        <translation>Einladungen</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Papierkorb</translation>
    </message>
    <message>
        <source>Commit local changes</source>
        <translation>Lokale Änderungen übernehmen</translation>
    </message>
    <message>
        <source>Lock file</source>
        <translation>Datei sperren</translation>
    </message>
    <message>
        <source>Download Current Version</source>
        <translation>Aktuelle Version herunterladen</translation>
    </message>
    <message>
        <source>Remove Locally</source>
        <translation>Lokal entfernen</translation>
    </message>
    <message>
        <source>Unlock file</source>
        <translation>Datei entsperren</translation>
    </message>
    <message>
        <source>Create Inbox</source>
        <translation>Inbox erstellen</translation>
    </message>
    <message>
        <source>Update Inbox</source>
        <translation>Inbox aktualisieren</translation>
    </message>
    <message>
        <source>Copy Inbox URL</source>
        <translation>Inbox-URL kopieren</translation>
    </message>
    <message>
        <source>Send Inbox URL via Email</source>
        <translation>Inbox-URL per E-Mail senden</translation>
    </message>
    <message>
        <source>Confirm read</source>
        <translation>Lesen bestätigen</translation>
    </message>
    <message>
        <source>Create Space...</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space erstellen…</translation>
    </message>
    <message>
        <source>Convert to Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>In einen Space umwandeln</translation>
    </message>
    <message>
        <source>Space Activities</source>
        <comment>SPACEFOLDER</comment>
        <translation>Aktivitäten des Space</translation>
    </message>
    <message>
        <source>Invalid startTime, must not be later than today</source>
        <translation>Ungültige startTime: Sie darf nicht nach dem heutigen Tag liegen</translation>
    </message>
    <message>
        <source>Kept in the trash: %1. Their retention period has not passed, or they are protected from deletion.</source>
        <translation>Im Papierkorb behalten: %1. Ihre Aufbewahrungsfrist ist nicht abgelaufen, oder sie sind vor dem Löschen geschützt.</translation>
    </message>
    <message>
        <source>Kept in the trash: %1. They could not be deleted now.</source>
        <translation>Im Papierkorb behalten: %1. Sie konnten jetzt nicht gelöscht werden.</translation>
    </message>
</context>
<context>
    <name>CKernelPhrase</name>
    <message>
        <source>Connecting to Registration Server...</source>
        <translation>Verbindung zum Registrierungsserver wird hergestellt...</translation>
    </message>
    <message>
        <source>Not authorized to contact Registration Server(s): %1.</source>
        <translation>Keine Berechtigung, folgende Registrierungsserver zu kontaktieren: %1.</translation>
    </message>
    <message>
        <source>Access denied by Registration Server(s): %1.</source>
        <translation>Zugriff durch folgende Registrierungsserver verweigert: %1.</translation>
    </message>
    <message>
        <source>File cannot be decrypted or decompressed</source>
        <translation>Die Datei kann nicht entschlüsselt oder entpackt werden</translation>
    </message>
    <message>
        <source>Download Canceled</source>
        <translation>Download abgebrochen</translation>
    </message>
    <message>
        <source>Resource not found on server</source>
        <translation>Ressource auf dem Server nicht gefunden</translation>
    </message>
    <message>
        <source>Unable to verify event transfer</source>
        <translation>Die Übertragung der Ereignisse konnte nicht geprüft werden</translation>
    </message>
    <message>
        <source>Failed to read registration information.</source>
        <translation>Die Registrierungsdaten konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Failed to read or decrypt registration information.</source>
        <translation>Die Registrierungsdaten konnten nicht gelesen oder entschlüsselt werden.</translation>
    </message>
    <message>
        <source>Your device has been removed on the server.</source>
        <translation>Ihr Gerät wurde auf dem Server entfernt.</translation>
    </message>
    <message>
        <source>Your user has been removed on the server.</source>
        <translation>Ihr Benutzer wurde auf dem Server entfernt.</translation>
    </message>
    <message>
        <source>Your authorization has expired. Please login again.</source>
        <translation>Ihre Berechtigung ist abgelaufen. Bitte melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>Your password is incorrect or has changed on the server. Please enter the correct password.</source>
        <translation>Ihr Passwort ist falsch oder wurde auf dem Server geändert. Bitte geben Sie das richtige Passwort ein.</translation>
    </message>
    <message>
        <source>External login not available for this application.</source>
        <translation>Die externe Anmeldung ist für dieses Programm nicht verfügbar.</translation>
    </message>
    <message>
        <source>Requesting Activation email...</source>
        <translation>Aktivierungs-E-Mail wird angefordert...</translation>
    </message>
    <message>
        <source>Another activation email has been sent to your registered email address.</source>
        <translation>Eine weitere Aktivierungs-E-Mail wurde an Ihre registrierte E-Mail-Adresse gesendet.</translation>
    </message>
    <message>
        <source>Another activation email has been sent to &lt;b&gt;%1&lt;/b&gt;.</source>
        <translation>Eine weitere Aktivierungs-E-Mail wurde an &lt;b&gt;%1&lt;/b&gt; gesendet.</translation>
    </message>
    <message>
        <source>Saving profile information...</source>
        <translation>Profildaten werden gespeichert...</translation>
    </message>
    <message>
        <source>An Activation email has been sent to your registered email address. Please click on the Activation Link in the email, and then press the button below.</source>
        <translation>Eine Aktivierungs-E-Mail wurde an Ihre registrierte E-Mail-Adresse gesendet. Bitte klicken Sie auf den Aktivierungslink in der E-Mail und anschließend auf die Schaltfläche unten.</translation>
    </message>
    <message>
        <source>An Activation email has been sent to &lt;b&gt;%1&lt;/b&gt;. Please click on the Activation Link in the email, and then press the button below.</source>
        <translation>Eine Aktivierungs-E-Mail wurde an &lt;b&gt;%1&lt;/b&gt; gesendet. Bitte klicken Sie auf den Aktivierungslink in der E-Mail und anschließend auf die Schaltfläche unten.</translation>
    </message>
    <message>
        <source>A username is required.</source>
        <translation>Ein Name ist erforderlich.</translation>
    </message>
    <message>
        <source>An email address is required.</source>
        <translation>Eine E-Mail-Adresse ist erforderlich.</translation>
    </message>
    <message>
        <source>Email address is invalid.</source>
        <translation>Die E-Mail-Adresse ist ungültig.</translation>
    </message>
    <message>
        <source>Checking activation status...</source>
        <translation>Aktivierungsstatus wird geprüft...</translation>
    </message>
    <message>
        <source>Your installation has not been activated.</source>
        <translation>Ihre Installation wurde noch nicht aktiviert.</translation>
    </message>
    <message>
        <source>Your installation has been successfully activated.</source>
        <translation>Ihre Installation wurde erfolgreich aktiviert.</translation>
    </message>
    <message>
        <source>Please enter your user profile.</source>
        <translation>Bitte geben Sie Ihr Benutzerprofil ein.</translation>
    </message>
    <message>
        <source>Connection to Registration Server failed. Please check your internet connection and proxy settings.</source>
        <translation>Die Verbindung zum Registrierungsserver ist fehlgeschlagen. Bitte prüfen Sie Ihre Internetverbindung und Ihre Proxy-Einstellungen.</translation>
    </message>
    <message>
        <source>Select user...</source>
        <translation>Benutzer auswählen...</translation>
    </message>
    <message>
        <source>Enter username...</source>
        <translation>Benutzernamen eingeben...</translation>
    </message>
    <message>
        <source>Keldarine end-user license agreement</source>
        <translation>Keldarine-Endbenutzer-Lizenzvereinbarung</translation>
    </message>
    <message>
        <source>Welcome to Keldarine</source>
        <translation>Willkommen bei Keldarine</translation>
    </message>
    <message>
        <source>Keldarine Login</source>
        <translation>Keldarine-Anmeldung</translation>
    </message>
    <message>
        <source>Keldarine Registration</source>
        <translation>Keldarine-Registrierung</translation>
    </message>
    <message>
        <source>Account Activation</source>
        <translation>Kontoaktivierung</translation>
    </message>
    <message>
        <source>Login and Set Password</source>
        <translation>Anmelden und Passwort festlegen</translation>
    </message>
    <message>
        <source>User Profile</source>
        <translation>Benutzerprofil</translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation>&lt;&lt; Anmeldung</translation>
    </message>
    <message>
        <source>&lt;&lt; Registration</source>
        <translation>&lt;&lt; Registrierung</translation>
    </message>
    <message>
        <source>Please enter a username.</source>
        <translation>Bitte geben Sie einen Benutzernamen ein.</translation>
    </message>
    <message>
        <source>Please select a username.</source>
        <translation>Bitte wählen Sie einen Benutzernamen aus.</translation>
    </message>
    <message>
        <source>Username must be at least %1 characters long.</source>
        <translation>Der Benutzername muss mindestens %1 Zeichen lang sein.</translation>
    </message>
    <message>
        <source>Sending request for temporary password...</source>
        <translation>Temporäres Passwort wird angefordert...</translation>
    </message>
    <message>
        <source>A temporary password has been sent to your registered email address. Enter the temporary password in the field above, and then specify a new password.</source>
        <translation>Ein temporäres Passwort wurde an Ihre registrierte E-Mail-Adresse gesendet. Geben Sie das temporäre Passwort im Feld oben ein und legen Sie dann ein neues Passwort fest.</translation>
    </message>
    <message>
        <source>A number of users are registered with the given email. Please select the correct user.</source>
        <translation>Mit dieser E-Mail-Adresse sind mehrere Benutzer registriert. Bitte wählen Sie den richtigen Benutzer aus.</translation>
    </message>
    <message>
        <source>User &quot;%1&quot; is unknown.</source>
        <translation>Der Benutzer „%1“ ist unbekannt.</translation>
    </message>
    <message>
        <source>Checking authentication credentials...</source>
        <translation>Anmeldedaten werden geprüft...</translation>
    </message>
    <message>
        <source>Authentication successful.</source>
        <translation>Authentifizierung erfolgreich.</translation>
    </message>
    <message>
        <source>Please enter a Provider Code.</source>
        <translation>Bitte geben Sie einen Anbietercode ein.</translation>
    </message>
    <message>
        <source>Login in progress...</source>
        <translation>Anmeldung läuft...</translation>
    </message>
    <message>
        <source>Login successful.</source>
        <translation>Anmeldung erfolgreich.</translation>
    </message>
    <message>
        <source>The temporary password you entered is incorrect.</source>
        <translation>Das eingegebene temporäre Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Password incorrect.</source>
        <translation>Das Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Temporary password incorrect.</source>
        <translation>Das temporäre Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Incorrect PIN.</source>
        <translation>Falscher PIN.</translation>
    </message>
    <message>
        <source>Super PIN incorrect.</source>
        <translation>Der Super-PIN ist falsch.</translation>
    </message>
    <message>
        <source>Recovery code incorrect.</source>
        <translation>Der Wiederherstellungscode ist falsch.</translation>
    </message>
    <message>
        <source>Super PIN or recovery code required.</source>
        <translation>Super-PIN oder Wiederherstellungscode erforderlich.</translation>
    </message>
    <message>
        <source>Registration in progress...</source>
        <translation>Registrierung läuft...</translation>
    </message>
    <message>
        <source>Please login as user: %1.</source>
        <translation>Bitte melden Sie sich als Benutzer %1 an.</translation>
    </message>
    <message>
        <source>Already registered as user: %1.</source>
        <translation>Bereits als Benutzer %1 registriert.</translation>
    </message>
    <message>
        <source>Internal error: incorrect state for pre-login</source>
        <translation>Interner Fehler: falscher Zustand für die Voranmeldung</translation>
    </message>
    <message>
        <source>Failed to obtain the URL of the Registration Server: &quot;%1&quot;.</source>
        <translation>Die URL des Registrierungsservers „%1“ konnte nicht ermittelt werden.</translation>
    </message>
    <message>
        <source>Not authorized to access Registration Server: &quot;%1&quot;.</source>
        <translation>Keine Berechtigung für den Zugriff auf den Registrierungsserver „%1“.</translation>
    </message>
    <message>
        <source>Registration is not permitted.</source>
        <translation>Eine Registrierung ist nicht zulässig.</translation>
    </message>
    <message>
        <source>The user &quot;%1&quot; already exists locally, please login.</source>
        <translation>Der Benutzer „%1“ ist auf diesem Gerät bereits vorhanden, bitte melden Sie sich an.</translation>
    </message>
    <message>
        <source>Failed to obtain the URL of the Registration Server belonging to user &quot;%1&quot;.</source>
        <translation>Die URL des Registrierungsservers des Benutzers „%1“ konnte nicht ermittelt werden.</translation>
    </message>
    <message>
        <source>Unable to save registration information to disk.</source>
        <translation>Die Registrierungsdaten konnten nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Failed to add registration data to database.</source>
        <translation>Die Registrierungsdaten konnten nicht in die Datenbank eingetragen werden.</translation>
    </message>
    <message>
        <source>Usernames may only contain: A-Z, a-z, 0-9, &apos;_&apos;, &apos;.&apos; or &apos;-&apos;.</source>
        <translation>Benutzernamen dürfen nur A-Z, a-z, 0-9, &apos;_&apos;, &apos;.&apos; oder &apos;-&apos; enthalten.</translation>
    </message>
    <message>
        <source>Spaces are not allowed in usernames.</source>
        <comment>OTHER</comment>
        <translation>Leerzeichen sind in Benutzernamen nicht erlaubt.</translation>
    </message>
    <message>
        <source>Only US-ASCII characters are allowed in usernames.</source>
        <translation>In Benutzernamen sind nur US-ASCII-Zeichen erlaubt.</translation>
    </message>
    <message>
        <source>Control characters are not allowed in usernames (0x%1).</source>
        <translation>Steuerzeichen sind in Benutzernamen nicht erlaubt (0x%1).</translation>
    </message>
    <message>
        <source>The username contains an unprintable character (0x%1).</source>
        <translation>Der Benutzername enthält ein nicht druckbares Zeichen (0x%1).</translation>
    </message>
    <message>
        <source>The &apos;$&apos; and &apos;;&apos; characters are not allowed in usernames.</source>
        <translation>Die Zeichen &apos;$&apos; und &apos;;&apos; sind in Benutzernamen nicht erlaubt.</translation>
    </message>
    <message>
        <source>Unable to remove current registration.</source>
        <translation>Die aktuelle Registrierung konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Invalid reply from Registration Server.</source>
        <translation>Ungültige Antwort vom Registrierungsserver.</translation>
    </message>
    <message>
        <source>A Registration Server internal error occurred.</source>
        <translation>Im Registrierungsserver ist ein interner Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>Password check failed, user not logged-in.</source>
        <translation>Die Passwortprüfung ist fehlgeschlagen, der Benutzer ist nicht angemeldet.</translation>
    </message>
    <message>
        <source>This device is not registered.</source>
        <translation>Dieses Gerät ist nicht registriert.</translation>
    </message>
    <message>
        <source>The specified user is already in use, please select another username.</source>
        <translation>Dieser Benutzername ist bereits vergeben, bitte wählen Sie einen anderen.</translation>
    </message>
    <message>
        <source>The username, &quot;%1&quot;, is already in use, please select another username.</source>
        <translation>Der Benutzername „%1“ ist bereits vergeben, bitte wählen Sie einen anderen.</translation>
    </message>
    <message>
        <source>Unknown user.</source>
        <translation>Unbekannter Benutzer.</translation>
    </message>
    <message>
        <source>The Activation code in your Activation Email is incorrect.</source>
        <translation>Der Aktivierungscode in Ihrer Aktivierungs-E-Mail ist falsch.</translation>
    </message>
    <message>
        <source>Device already exists.</source>
        <translation>Das Gerät ist bereits vorhanden.</translation>
    </message>
    <message>
        <source>A user is already registered with your chosen email address. Please use a different email address.</source>
        <translation>Mit der gewählten E-Mail-Adresse ist bereits ein Benutzer registriert. Bitte verwenden Sie eine andere E-Mail-Adresse.</translation>
    </message>
    <message>
        <source>Your chosen email address is in use by a foreign Registration Server. Please use a different email address.</source>
        <translation>Die gewählte E-Mail-Adresse wird von einem fremden Registrierungsserver verwendet. Bitte verwenden Sie eine andere E-Mail-Adresse.</translation>
    </message>
    <message>
        <source>Maximum failed login attempts exceeded, please wait before trying again.</source>
        <translation>Zu viele fehlgeschlagene Anmeldeversuche, bitte warten Sie, bevor Sie es erneut versuchen.</translation>
    </message>
    <message>
        <source>Registration limit exceeded.</source>
        <translation>Die Höchstzahl an Registrierungen ist erreicht.</translation>
    </message>
    <message>
        <source>Your registration has been cancelled.</source>
        <translation>Ihre Registrierung wurde storniert.</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>Gerät nicht gefunden.</translation>
    </message>
    <message>
        <source>The user has no active devices.</source>
        <translation>Der Benutzer hat keine aktiven Geräte.</translation>
    </message>
    <message>
        <source>The specified user is registered on a different Registration Server.</source>
        <translation>Der angegebene Benutzer ist auf einem anderen Registrierungsserver registriert.</translation>
    </message>
    <message>
        <source>The user, &quot;%1&quot;, is registered on a different Registration Server.</source>
        <translation>Der Benutzer „%1“ ist auf einem anderen Registrierungsserver registriert.</translation>
    </message>
    <message>
        <source>Login or registration not permitted with this client. Please download the latest software from your Distributor&apos;s website.</source>
        <translation>Anmeldung oder Registrierung ist mit diesem Programm nicht zulässig. Bitte laden Sie die neueste Version von der Website Ihres Anbieters herunter.</translation>
    </message>
    <message>
        <source>Your user account has been deactivated on the Registration Server.</source>
        <translation>Ihr Benutzerkonto wurde auf dem Registrierungsserver deaktiviert.</translation>
    </message>
    <message>
        <source>This device has been deactivated on the Registration Server.</source>
        <translation>Dieses Gerät wurde auf dem Registrierungsserver deaktiviert.</translation>
    </message>
    <message>
        <source>Your user account has been reset on the Registration Server.</source>
        <translation>Ihr Benutzerkonto wurde auf dem Registrierungsserver zurückgesetzt.</translation>
    </message>
    <message>
        <source>Invalid or corrupted message received by the server.</source>
        <translation>Der Server hat eine ungültige oder beschädigte Nachricht erhalten.</translation>
    </message>
    <message>
        <source>Incorrect client software version.</source>
        <translation>Falsche Programmversion.</translation>
    </message>
    <message>
        <source>This device has been reset on the Registration Server.</source>
        <translation>Dieses Gerät wurde auf dem Registrierungsserver zurückgesetzt.</translation>
    </message>
    <message>
        <source>Your version of Keldarine has expired. Please use an up-to-date version for your installation.</source>
        <translation>Ihre Keldarine-Version ist abgelaufen. Bitte verwenden Sie eine aktuelle Version.</translation>
    </message>
    <message>
        <source>Login failed: unknown status.</source>
        <translation>Anmeldung fehlgeschlagen: unbekannter Status.</translation>
    </message>
    <message>
        <source>Your password must be changed before you can login.</source>
        <translation>Sie müssen Ihr Passwort ändern, bevor Sie sich anmelden können.</translation>
    </message>
    <message>
        <source>Your account is locked because you have not yet confirmed registration.</source>
        <translation>Ihr Konto ist gesperrt, weil Sie die Registrierung noch nicht bestätigt haben.</translation>
    </message>
    <message>
        <source>Your account has been locked because several login attempts failed.</source>
        <translation>Ihr Konto wurde nach mehreren fehlgeschlagenen Anmeldeversuchen gesperrt.</translation>
    </message>
    <message>
        <source>Your account has been explicitly locked, please contact your service provider.</source>
        <translation>Ihr Konto wurde ausdrücklich gesperrt, bitte wenden Sie sich an Ihren Anbieter.</translation>
    </message>
    <message>
        <source>Registration not yet activated.</source>
        <translation>Die Registrierung ist noch nicht aktiviert.</translation>
    </message>
    <message>
        <source>Failed to contact Registration Server.</source>
        <translation>Der Registrierungsserver konnte nicht erreicht werden.</translation>
    </message>
    <message>
        <source>Failed to import key from the Registration Server.</source>
        <translation>Der Schlüssel des Registrierungsservers konnte nicht importiert werden.</translation>
    </message>
    <message>
        <source>Failed to encrypt message for the Registration Server.</source>
        <translation>Die Nachricht an den Registrierungsserver konnte nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>Failed to decrypt message from the Registration Server.</source>
        <translation>Die Nachricht des Registrierungsservers konnte nicht entschlüsselt werden.</translation>
    </message>
    <message>
        <source>Reply cannot be encrypted.</source>
        <translation>Die Antwort kann nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>Failed to connect to the Registration Server.</source>
        <translation>Die Verbindung zum Registrierungsserver ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Registration Server unknown.</source>
        <translation>Registrierungsserver unbekannt.</translation>
    </message>
    <message>
        <source>Your device has been removed.</source>
        <translation>Ihr Gerät wurde entfernt.</translation>
    </message>
    <message>
        <source>Product not found.</source>
        <translation>Produkt nicht gefunden.</translation>
    </message>
    <message>
        <source>Select a user with the email address: &quot;%1&quot;.</source>
        <translation>Wählen Sie einen Benutzer mit der E-Mail-Adresse „%1“ aus.</translation>
    </message>
    <message>
        <source>Select a user with the given email address.</source>
        <translation>Wählen Sie einen Benutzer mit der angegebenen E-Mail-Adresse aus.</translation>
    </message>
    <message>
        <source>The email address is used by a number of users, please enter a username.</source>
        <translation>Die E-Mail-Adresse wird von mehreren Benutzern verwendet, bitte geben Sie einen Benutzernamen ein.</translation>
    </message>
    <message>
        <source>Host Server authorization failed.</source>
        <translation>Die Autorisierung beim Host-Server ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>No banner available.</source>
        <translation>Kein Banner verfügbar.</translation>
    </message>
    <message>
        <source>Registration Server does not support this function.</source>
        <translation>Der Registrierungsserver unterstützt diese Funktion nicht.</translation>
    </message>
    <message>
        <source>Access denied by Registration Server.</source>
        <translation>Zugriff durch den Registrierungsserver verweigert.</translation>
    </message>
    <message>
        <source>Space is not active.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space ist nicht aktiv.</translation>
    </message>
    <message>
        <source>Internal error.</source>
        <translation>Interner Fehler.</translation>
    </message>
    <message>
        <source>This client is not authorized to contact foreign Registration Servers.</source>
        <translation>Dieses Programm ist nicht berechtigt, fremde Registrierungsserver zu kontaktieren.</translation>
    </message>
    <message>
        <source>No public key found.</source>
        <translation>Kein öffentlicher Schlüssel gefunden.</translation>
    </message>
    <message>
        <source>Unknown Registration Server.</source>
        <translation>Unbekannter Registrierungsserver.</translation>
    </message>
    <message>
        <source>Unable to verify authentication. Please contact the administrator of your login server.</source>
        <translation>Die Authentifizierung konnte nicht geprüft werden. Bitte wenden Sie sich an den Administrator Ihres Anmeldeservers.</translation>
    </message>
    <message>
        <source>The key repository on your Registration Server is not enabled.</source>
        <translation>Der Schlüsselspeicher auf Ihrem Registrierungsserver ist nicht eingeschaltet.</translation>
    </message>
    <message>
        <source>An error occurred when accessing the Registration Server key repository.</source>
        <translation>Beim Zugriff auf den Schlüsselspeicher des Registrierungsservers ist ein Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>Unknown Provider/Promotion Code: %1</source>
        <translation>Unbekannter Anbieter- oder Aktionscode: %1</translation>
    </message>
    <message>
        <source>Unable to identify the program origin. Please download the latest software from your Distributor&apos;s website.</source>
        <translation>Die Herkunft des Programms konnte nicht festgestellt werden. Bitte laden Sie die neueste Version von der Website Ihres Anbieters herunter.</translation>
    </message>
    <message>
        <source>Username contains reserved characters.</source>
        <translation>Der Benutzername enthält reservierte Zeichen.</translation>
    </message>
    <message>
        <source>The user account has been deleted.</source>
        <translation>Das Benutzerkonto wurde gelöscht.</translation>
    </message>
    <message>
        <source>Insufficient privileges on Host Server</source>
        <translation>Unzureichende Berechtigungen auf dem Host-Server</translation>
    </message>
    <message>
        <source>An unknown error has occurred (%1).</source>
        <translation>Ein unbekannter Fehler ist aufgetreten (%1).</translation>
    </message>
    <message>
        <source>Registration Server not specified.</source>
        <translation>Kein Registrierungsserver angegeben.</translation>
    </message>
    <message>
        <source>Unknown Registration Server: %1.</source>
        <translation>Unbekannter Registrierungsserver: %1.</translation>
    </message>
    <message>
        <source>Please enter a password.</source>
        <translation>Bitte geben Sie ein Passwort ein.</translation>
    </message>
    <message>
        <source>Password must be at least %1 characters long.</source>
        <translation>Das Passwort muss mindestens %1 Zeichen lang sein.</translation>
    </message>
    <message>
        <source>Please verify the password.</source>
        <translation>Bitte bestätigen Sie das Passwort.</translation>
    </message>
    <message>
        <source>The verification password does not match the new password.</source>
        <translation>Die Bestätigung stimmt nicht mit dem neuen Passwort überein.</translation>
    </message>
    <message>
        <source>Please enter the temporary password you received via email.</source>
        <translation>Bitte geben Sie das temporäre Passwort ein, das Sie per E-Mail erhalten haben.</translation>
    </message>
    <message>
        <source>Temporary password is incorrect.</source>
        <translation>Das temporäre Passwort ist falsch.</translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation>&lt;&lt; Zurück</translation>
    </message>
    <message>
        <source>Operation Timed Out</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>Your login has expired, please login again</source>
        <translation>Ihre Anmeldung ist abgelaufen, bitte melden Sie sich erneut an</translation>
    </message>
    <message>
        <source>Super PIN may not be used as a password</source>
        <translation>Der Super-PIN darf nicht als Passwort verwendet werden</translation>
    </message>
    <message>
        <source>Possible reasons for failure: no internet connection, the server is not reachable or you have the wrong username/password.</source>
        <translation>Mögliche Ursachen: keine Internetverbindung, der Server ist nicht erreichbar oder Benutzername bzw. Passwort sind falsch.</translation>
    </message>
    <message>
        <source>Server response is empty. Check DAVO log file.</source>
        <translation>Die Antwort des Servers ist leer. Prüfen Sie die DAVO-Protokolldatei.</translation>
    </message>
    <message>
        <source>Error: failed to decrypt request from the DAVO server.</source>
        <translation>Fehler: Die Anfrage des DAVO-Servers konnte nicht entschlüsselt werden.</translation>
    </message>
    <message>
        <source>Encryption Error: failed to encrypt request for the DAVO server.</source>
        <translation>Verschlüsselungsfehler: Die Anfrage an den DAVO-Server konnte nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>Unknown Network Error</source>
        <translation>Unbekannter Netzwerkfehler</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>Too many incorrect PINs. Please wait %1 seconds before the next try.</source>
        <translation>Zu viele falsche PINs. Bitte warten Sie %1 Sekunden bis zum nächsten Versuch.</translation>
    </message>
    <message>
        <source>Another account&apos;s Spaces are open in this program. To log in as %1, first log out of that account (&quot;Log out of the account&quot; on the program&apos;s web page, or in its window under Settings, Account; the program then ends), then start the program again.</source>
        <comment>SPACEFOLDER</comment>
        <translation>In diesem Programm sind die Spaces eines anderen Kontos geöffnet. Um sich als %1 anzumelden, melden Sie zuerst dieses Konto ab (&quot;Konto abmelden&quot; auf der Webseite des Programms oder im Fenster unter Einstellungen, Konto; das Programm wird dann beendet) und starten Sie das Programm dann erneut.</translation>
    </message>
    <message>
        <source>This program&apos;s data was copied from another computer or folder. Log in to make this copy a device of its own; the other one goes on as it was. Until then its Spaces send nothing; after the login each of them is joined again as this device, its folder set aside first, and the files that match the Space come back from there.</source>
        <translation>Die Daten dieses Programms wurden von einem anderen Computer oder Ordner kopiert. Melden Sie sich an, um diese Kopie zu einem eigenen Gerät zu machen; das andere arbeitet weiter wie bisher. Bis dahin senden ihre Spaces nichts; nach der Anmeldung tritt sie jedem davon als dieses Gerät erneut bei, legt dessen Ordner zuvor beiseite, und die Dateien, die dem Space entsprechen, kommen von dort zurück.</translation>
    </message>
</context>
<context>
    <name>CMobileGuiStartUp</name>
    <message>
        <source>Checking registration data</source>
        <translation>Registrierungsdaten werden geprüft</translation>
    </message>
    <message>
        <source>Complete...</source>
        <translation>Fertig …</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Failed to initialize Keldarine. Please try again.
%1</source>
        <translation>Keldarine konnte nicht gestartet werden. Bitte versuchen Sie es erneut.
%1</translation>
    </message>
    <message>
        <source>Initializing application</source>
        <translation>Anwendung wird gestartet</translation>
    </message>
    <message>
        <source>Failed to initialize Keldarine.
Please try again.</source>
        <translation>Keldarine konnte nicht gestartet werden.
Bitte versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>CNativeAlertDialogPrivate</name>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
</context>
<context>
    <name>CNativeButtonDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Akzeptieren</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>YesToAll</source>
        <translation>Ja, alle</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>NoToAll</source>
        <translation>Nein, keine</translation>
    </message>
    <message>
        <source>Don&apos;t Show Again</source>
        <translation>Nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Ablehnen</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Zurückweisen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>CNativeFileExport</name>
    <message>
        <source>Share URL</source>
        <translation>URL teilen</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>URL kopieren</translation>
    </message>
    <message>
        <source>Send URL via Email</source>
        <translation>URL per E-Mail senden</translation>
    </message>
    <message>
        <source>Inbox: %1</source>
        <translation>Inbox: %1</translation>
    </message>
    <message>
        <source>Published file: %1</source>
        <translation>Veröffentlichte Datei: %1</translation>
    </message>
    <message>
        <source>Incoming File</source>
        <translation>Eingehende Datei</translation>
    </message>
    <message>
        <source>Incoming Files (%1)</source>
        <translation>Eingehende Dateien (%1)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ready for upload.
Choose the location and press the upload button to import.</source>
        <translation>&apos;%1&apos; ist bereit zum Hochladen.
Wählen Sie den Ort und klicken Sie auf die Schaltfläche zum Hochladen, um die Datei zu importieren.</translation>
    </message>
    <message>
        <source>Save File As</source>
        <translation>Datei speichern unter</translation>
    </message>
    <message>
        <source>Choose the location and press the upload button to save &apos;%1&apos;.</source>
        <translation>Wählen Sie den Ort und klicken Sie auf die Schaltfläche zum Hochladen, um &apos;%1&apos; zu speichern.</translation>
    </message>
    <message>
        <source>Save file &apos;%1&apos;</source>
        <translation>Datei &apos;%1&apos; speichern</translation>
    </message>
</context>
<context>
    <name>CNotificationManager</name>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Conflicts and Errors</source>
        <translation>Konflikte und Fehler</translation>
    </message>
    <message>
        <source>Invitations and Members</source>
        <translation>Einladungen und Mitglieder</translation>
    </message>
    <message>
        <source>Files and Versions</source>
        <translation>Dateien und Versionen</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Kommentare</translation>
    </message>
    <message>
        <source>Published Files</source>
        <translation>Veröffentlichte Dateien</translation>
    </message>
    <message>
        <source>Locked Files</source>
        <translation>Gesperrte Dateien</translation>
    </message>
    <message>
        <source>This message was sent by Keldarine</source>
        <translation>Diese Nachricht wurde von Keldarine gesendet</translation>
    </message>
    <message>
        <source>From user: %1</source>
        <translation>Von Benutzer: %1</translation>
    </message>
    <message>
        <source>From device: %1</source>
        <translation>Von Gerät: %1</translation>
    </message>
    <message>
        <source>You are currently receiving notifications for:</source>
        <translation>Sie erhalten zurzeit Benachrichtigungen für:</translation>
    </message>
    <message>
        <source>immediately</source>
        <translation>sofort</translation>
    </message>
    <message>
        <source>once a day</source>
        <translation>einmal am Tag</translation>
    </message>
    <message>
        <source>because the sender configured to notify all administrators of that Space.
To stop receiving this type of message, please contact the sender to disable this option.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Sie erhalten diese Nachricht, weil der Absender eingestellt hat, dass alle Administratoren dieses Space benachrichtigt werden.
Wenn Sie diese Art von Nachricht nicht mehr erhalten möchten, bitten Sie den Absender, diese Option auszuschalten.</translation>
    </message>
    <message>
        <source>To disable or configure this type of message, edit the email notification settings in your Keldarine client.</source>
        <translation>Um diese Art von Nachricht auszuschalten oder einzustellen, ändern Sie die Einstellungen für E-Mail-Benachrichtigungen in Ihrem Keldarine-Programm.</translation>
    </message>
    <message>
        <source>Keldarine Administrator Activity Report for Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Keldarine-Aktivitätsbericht für Administratoren des Space: %1</translation>
    </message>
    <message>
        <source>Keldarine Administrator Notification for Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Keldarine-Benachrichtigung für Administratoren des Space: %1</translation>
    </message>
    <message>
        <source>Keldarine Notification for Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Keldarine-Benachrichtigung für den Space: %1</translation>
    </message>
    <message>
        <source>Keldarine Activity Report</source>
        <translation>Keldarine-Aktivitätsbericht</translation>
    </message>
    <message>
        <source>Keldarine Notification</source>
        <translation>Keldarine-Benachrichtigung</translation>
    </message>
</context>
<context>
    <name>COfflineAvailableSpaceTask</name>
    <message>
        <source>Handle offline available files</source>
        <translation>Offline verfügbare Dateien verarbeiten</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Papierkorb</translation>
    </message>
    <message>
        <source>version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>%1 could not be restored.</source>
        <translation>%1 konnte nicht wiederhergestellt werden.</translation>
    </message>
    <message>
        <source>The server no longer holds the content of this version.</source>
        <translation>Der Server hat den Inhalt dieser Version nicht mehr.</translation>
    </message>
</context>
<context>
    <name>CPathValidator</name>
    <message>
        <source>The folder is currently reserved for Keldarine.</source>
        <translation>Der Ordner ist zurzeit für Keldarine reserviert.</translation>
    </message>
    <message>
        <source>The folder contains Keldarine internal data.</source>
        <translation>Der Ordner enthält interne Daten von Keldarine.</translation>
    </message>
    <message>
        <source>The folder is currently reserved as the Keldarine Data path.</source>
        <translation>Der Ordner ist zurzeit als Keldarine-Datenordner reserviert.</translation>
    </message>
    <message>
        <source>The folder contains the Keldarine Data path.</source>
        <translation>Der Ordner enthält den Keldarine-Datenordner.</translation>
    </message>
    <message>
        <source>The folder is currently reserved as the new Keldarine Data path.</source>
        <translation>Der Ordner ist zurzeit als neuer Keldarine-Datenordner reserviert.</translation>
    </message>
    <message>
        <source>The folder contains the new Keldarine Data path.</source>
        <translation>Der Ordner enthält den neuen Keldarine-Datenordner.</translation>
    </message>
    <message>
        <source>The folder is currently reserved as the old Keldarine Data path.</source>
        <translation>Der Ordner ist zurzeit als alter Keldarine-Datenordner reserviert.</translation>
    </message>
    <message>
        <source>The folder contains the old Keldarine Data path.</source>
        <translation>Der Ordner enthält den alten Keldarine-Datenordner.</translation>
    </message>
    <message>
        <source>The path does not exist.</source>
        <translation>Der Pfad existiert nicht.</translation>
    </message>
    <message>
        <source>The path is not a directory.</source>
        <translation>Der Pfad ist kein Ordner.</translation>
    </message>
    <message>
        <source>The volume does not exist.</source>
        <translation>Das Laufwerk existiert nicht.</translation>
    </message>
    <message>
        <source>Unable to get volume information.</source>
        <translation>Die Informationen zum Laufwerk konnten nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>The volume type is not supported.</source>
        <translation>Dieser Laufwerkstyp wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>The network volume is not supported.</source>
        <translation>Das Netzlaufwerk wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>The volume is unknown.</source>
        <translation>Das Laufwerk ist unbekannt.</translation>
    </message>
    <message>
        <source>The volume is not writable.</source>
        <translation>Das Laufwerk ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>The path is not writable.</source>
        <translation>Der Pfad ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>The volume is not case-preserving.</source>
        <translation>Das Laufwerk bewahrt die Groß- und Kleinschreibung nicht.</translation>
    </message>
</context>
<context>
    <name>CProxySettings</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Proxy: %1</source>
        <translation>Proxy: %1</translation>
    </message>
    <message>
        <source>Proxy: %2:%1</source>
        <translation>Proxy: %2:%1</translation>
    </message>
    <message>
        <source>This proxy requires username and password for &quot;%1&quot;</source>
        <translation>Dieser Proxy verlangt Benutzername und Passwort für „%1“</translation>
    </message>
    <message>
        <source>Proxy Authentication Required</source>
        <translation>Proxy-Authentifizierung erforderlich</translation>
    </message>
</context>
<context>
    <name>CProxyTest</name>
    <message>
        <source>Unknown Error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Empty Proxy Configuration URI</source>
        <translation>Leere URI für die Proxy-Konfiguration</translation>
    </message>
    <message>
        <source>Could not read Pac File</source>
        <translation>Die PAC-Datei konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Failed to request proxy for &quot;%1&quot;</source>
        <translation>Der Proxy für „%1“ konnte nicht abgefragt werden</translation>
    </message>
    <message>
        <source>Keldarine has been redirected to an unknown website</source>
        <translation>Keldarine wurde auf eine unbekannte Website umgeleitet</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Abgebrochen</translation>
    </message>
</context>
<context>
    <name>CQRCodeApi</name>
    <message>
        <source>Text cannot be encoded</source>
        <translation>Der Text kann nicht kodiert werden</translation>
    </message>
</context>
<context>
    <name>CReadConfirmationDialog</name>
    <message>
        <source>Confirm read</source>
        <translation>Lesen bestätigen</translation>
    </message>
</context>
<context>
    <name>CReadConfirmationListModel</name>
    <message>
        <source>Read Confirmations</source>
        <translation>Lesebestätigungen</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Datei speichern</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Read Confirmations successfully exported to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Lesebestätigungen erfolgreich nach %1 exportiert</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error exporting Read Confirmations to %1</source>
        <translation>Fehler beim Exportieren der Lesebestätigungen nach %1</translation>
    </message>
</context>
<context>
    <name>CReadConfirmationModelDataFetcher</name>
    <message>
        <source>Version: %1</source>
        <translation>Version: %1</translation>
    </message>
</context>
<context>
    <name>CRightMap</name>
    <message>
        <source>Read (Anonymous)</source>
        <translation>Lesen (anonym)</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Read/Write</source>
        <translation>Lesen/Schreiben</translation>
    </message>
    <message>
        <source>Superuser</source>
        <translation>Superuser</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>Master-User</source>
        <translation>Master-User</translation>
    </message>
    <message>
        <source>Custom Role %1</source>
        <translation>Eigene Rolle %1</translation>
    </message>
    <message>
        <source>R (A)</source>
        <translation>L (A)</translation>
    </message>
    <message>
        <source>R</source>
        <translation>L</translation>
    </message>
    <message>
        <source>+W</source>
        <translation>+S</translation>
    </message>
    <message>
        <source>+I</source>
        <translation>+E</translation>
    </message>
    <message>
        <source>+D</source>
        <translation>+V</translation>
    </message>
</context>
<context>
    <name>CScannerTask</name>
    <message>
        <source>Scanning</source>
        <translation>Prüfen</translation>
    </message>
</context>
<context>
    <name>CScreenLockManager</name>
    <message>
        <source>An Error Occurred</source>
        <translation>Ein Fehler ist aufgetreten</translation>
    </message>
    <message>
        <source>, please try again later</source>
        <translation>, bitte versuchen Sie es später noch einmal</translation>
    </message>
    <message>
        <source>Failed to export super PIN</source>
        <translation>Der Super-PIN konnte nicht exportiert werden</translation>
    </message>
    <message>
        <source>Unable to encrypt local installation</source>
        <translation>Die lokale Installation konnte nicht verschlüsselt werden</translation>
    </message>
    <message>
        <source>Unable to remove encryption from local installation</source>
        <translation>Die Verschlüsselung der lokalen Installation konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>No printer configured!</source>
        <translation>Kein Drucker eingerichtet!</translation>
    </message>
    <message>
        <source>Print Recovery URL</source>
        <translation>Wiederherstellungs-URL drucken</translation>
    </message>
    <message>
        <source>%1 Account Recovery Data</source>
        <translation>Wiederherstellungsdaten des %1-Kontos</translation>
    </message>
    <message>
        <source>You need this recovery data in order to access your account if you forget your password. The QR code below contains your recovery URL which can be used to obtain a recovery code from the Registration Server. A recovery code can be used to set your password and login. Alternatively you can use the super PIN to login to your account and set a new password.</source>
        <translation>Sie benötigen diese Wiederherstellungsdaten, um auf Ihr Konto zuzugreifen, falls Sie Ihr Passwort vergessen. Der QR-Code unten enthält Ihre Wiederherstellungs-URL, mit der Sie beim Registrierungsserver einen Wiederherstellungscode erhalten. Mit einem Wiederherstellungscode können Sie Ihr Passwort neu setzen und sich anmelden. Alternativ können Sie sich mit dem Super-PIN an Ihrem Konto anmelden und ein neues Passwort setzen.</translation>
    </message>
    <message>
        <source>Store this printout in a secure place. Do not save your super PIN or this QR code (recovery URL) on your computer or any device that uses %1.</source>
        <translation>Bewahren Sie diesen Ausdruck an einem sicheren Ort auf. Speichern Sie Ihren Super-PIN und diesen QR-Code (Wiederherstellungs-URL) weder auf Ihrem Computer noch auf einem anderen Gerät, das %1 verwendet.</translation>
    </message>
    <message>
        <source>Super PIN:</source>
        <translation>Super-PIN:</translation>
    </message>
</context>
<context>
    <name>CScreenManager</name>
    <message>
        <source>File &quot;%1&quot; locked by &quot;%2&quot;</source>
        <translation>Datei „%1“ gesperrt von „%2“</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; unlocked</source>
        <translation>Datei „%1“ entsperrt</translation>
    </message>
    <message>
        <source>Space %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Automatic File Download is currently restricted.</source>
        <translation>Der automatische Datei-Download ist zurzeit eingeschränkt.</translation>
    </message>
    <message>
        <source>Automatic File Download is currently disabled.</source>
        <translation>Der automatische Datei-Download ist zurzeit ausgeschaltet.</translation>
    </message>
    <message>
        <source>Files will be automatically downloaded when connected to WiFi.
When not connected to WiFi, files must be manually downloaded by clicking or tapping on them.</source>
        <translation>Dateien werden automatisch heruntergeladen, wenn eine WLAN-Verbindung besteht.
Ohne WLAN-Verbindung müssen Sie Dateien von Hand herunterladen, indem Sie sie anklicken oder antippen.</translation>
    </message>
    <message>
        <source>Files must be manually downloaded by clicking or tapping on them.</source>
        <translation>Sie müssen Dateien von Hand herunterladen, indem Sie sie anklicken oder antippen.</translation>
    </message>
    <message>
        <source>To change the current configuration go to the settings &apos;Synchronization&apos; menu.</source>
        <translation>Um die aktuelle Einstellung zu ändern, öffnen Sie in den Einstellungen das Menü &apos;Synchronisation&apos;.</translation>
    </message>
</context>
<context>
    <name>CSendLogFiles</name>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Operating System:</source>
        <translation>Betriebssystem:</translation>
    </message>
    <message>
        <source>USB:</source>
        <translation>USB:</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation>Gerätename:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Registration Email:</source>
        <translation>Registrierungs-E-Mail:</translation>
    </message>
    <message>
        <source>Space URLS:</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space-URLs:</translation>
    </message>
    <message>
        <source>Keldarine Support Request Information</source>
        <translation>Informationen zur Keldarine-Supportanfrage</translation>
    </message>
    <message>
        <source>Failed to prepare zip file.</source>
        <translation>Die ZIP-Datei konnte nicht vorbereitet werden.</translation>
    </message>
    <message>
        <source>Failed to read zip file.</source>
        <translation>Die ZIP-Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Failed to upload: %1</source>
        <translation>Hochladen fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Zip error: %1</source>
        <translation>ZIP-Fehler: %1</translation>
    </message>
</context>
<context>
    <name>CServerListModel</name>
    <message>
        <source>Keldarine Cloud</source>
        <translation>Keldarine Cloud</translation>
    </message>
    <message>
        <source>Keldarine Personal Server</source>
        <translation>Persönlicher Keldarine-Server</translation>
    </message>
    <message>
        <source>WebDAV Server</source>
        <translation>WebDAV-Server</translation>
    </message>
    <message>
        <source>Error creating Server</source>
        <translation>Fehler beim Anlegen des Servers</translation>
    </message>
    <message>
        <source>A server with this name already exists.</source>
        <translation>Ein Server mit diesem Namen existiert bereits.</translation>
    </message>
    <message>
        <source>Failed to create server:
%1</source>
        <translation>Der Server konnte nicht angelegt werden:
%1</translation>
    </message>
    <message>
        <source>Error updating Server</source>
        <translation>Fehler beim Aktualisieren des Servers</translation>
    </message>
    <message>
        <source>Failed to update server:
%1</source>
        <translation>Der Server konnte nicht aktualisiert werden:
%1</translation>
    </message>
    <message>
        <source>Failed to create server</source>
        <translation>Der Server konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Failed to update server</source>
        <translation>Der Server konnte nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>Remove Server</source>
        <translation>Server entfernen</translation>
    </message>
    <message>
        <source>The server access parameters will be deleted. Spaces on the server will not be affected.
Do you wish to remove this server?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Zugangsdaten des Servers werden gelöscht. Die Spaces auf dem Server bleiben davon unberührt.
Möchten Sie diesen Server entfernen?</translation>
    </message>
    <message>
        <source>Error deleting server</source>
        <translation>Fehler beim Löschen des Servers</translation>
    </message>
    <message>
        <source>Failed to delete server</source>
        <translation>Der Server konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Import Server Access File</source>
        <translation>Server-Zugangsdatei importieren</translation>
    </message>
    <message>
        <source>Import server access information from file &apos;%1&apos; failed.</source>
        <translation>Das Importieren der Server-Zugangsdaten aus der Datei &apos;%1&apos; ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Export server access information to file &apos;%1&apos; failed.</source>
        <translation>Das Exportieren der Server-Zugangsdaten in die Datei &apos;%1&apos; ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>User &apos;%1&apos; wishes to inform you that the storage for the Space &apos;%2&apos; (Space ID %3) on server &apos;%4&apos; needs to be increased.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Benutzer &apos;%1&apos; möchte Sie darüber informieren, dass der Speicherplatz für den Space &apos;%2&apos; (Space-ID %3) auf dem Server &apos;%4&apos; erhöht werden muss.</translation>
    </message>
    <message>
        <source>User &apos;%1&apos; wishes to inform you that the storage for the repository (repository ID %2) on server &apos;%3&apos; needs to be increased.</source>
        <translation>Der Benutzer &apos;%1&apos; möchte Sie darüber informieren, dass der Speicherplatz für das Repository (Repository-ID %2) auf dem Server &apos;%3&apos; erhöht werden muss.</translation>
    </message>
    <message>
        <source>Increase storage</source>
        <translation>Speicherplatz erhöhen</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Informed owner via email to increase storage.</source>
        <translation>Der Eigentümer wurde per E-Mail gebeten, den Speicherplatz zu erhöhen.</translation>
    </message>
    <message>
        <source>The request to increase the storage could not be sent.</source>
        <translation>Die Anfrage zur Erhöhung des Speicherplatzes konnte nicht gesendet werden.</translation>
    </message>
    <message>
        <source>The server address is not valid.</source>
        <translation>Die Serveradresse ist ungültig.</translation>
    </message>
</context>
<context>
    <name>CServerTest</name>
    <message>
        <source>The server answered, but is not compatible: %1</source>
        <translation>Der Server hat geantwortet, ist aber nicht kompatibel: %1</translation>
    </message>
</context>
<context>
    <name>CSetting</name>
    <message>
        <source>Set Keldarine applicaton data path</source>
        <translation>Keldarine-Datenordner festlegen</translation>
    </message>
    <message>
        <source>Keldarine Cache, Temporary Transfer and Data Settings (requires restart)</source>
        <translation>Keldarine-Einstellungen für Cache, temporäre Übertragungen und Daten (Neustart erforderlich)</translation>
    </message>
    <message>
        <source>Data path</source>
        <translation>Datenordner</translation>
    </message>
    <message>
        <source>Default path for newly created Spaces by the user</source>
        <comment>SPACEFOLDER</comment>
        <translation>Standardpfad für neue Spaces, die der Benutzer erstellt</translation>
    </message>
    <message>
        <source>Spaces path</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces-Ordner</translation>
    </message>
    <message>
        <source>Default host server to create Spaces on</source>
        <comment>SPACEFOLDER</comment>
        <translation>Standard-Host-Server, auf dem Spaces erstellt werden</translation>
    </message>
    <message>
        <source>Default server</source>
        <translation>Standardserver</translation>
    </message>
    <message>
        <source>Enable / Disable creation of Backups</source>
        <translation>Erstellen von Sicherungen ein- oder ausschalten</translation>
    </message>
    <message>
        <source>Perform backup</source>
        <translation>Sicherung durchführen</translation>
    </message>
    <message>
        <source>Set the Backup path</source>
        <translation>Sicherungsordner festlegen</translation>
    </message>
    <message>
        <source>Backup path</source>
        <translation>Sicherungsordner</translation>
    </message>
    <message>
        <source>Automatically join Invitations</source>
        <comment>SPACEFOLDER</comment>
        <translation>Einladungen automatisch annehmen</translation>
    </message>
    <message>
        <source>Auto-Accept Invitations</source>
        <comment>SPACEFOLDER</comment>
        <translation>Einladungen automatisch annehmen</translation>
    </message>
    <message>
        <source>Select the mode to automatically join spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation>Modus für den automatischen Beitritt zu Spaces auswählen</translation>
    </message>
    <message>
        <source>Auto-Accept Invitation Mode</source>
        <comment>SPACEFOLDER</comment>
        <translation>Modus für automatisch angenommene Einladungen</translation>
    </message>
    <message>
        <source>Set the HTTP user agent</source>
        <translation>HTTP-User-Agent festlegen</translation>
    </message>
    <message>
        <source>Set the HTTP timeout in miliseconds</source>
        <translation>HTTP-Zeitlimit in Millisekunden festlegen</translation>
    </message>
    <message>
        <source>Scan Spaces on startup</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces beim Start prüfen</translation>
    </message>
    <message>
        <source>Scan on startup</source>
        <translation>Beim Start prüfen</translation>
    </message>
    <message>
        <source>Default unix file permissions</source>
        <translation>Standard-Unix-Rechte für Dateien</translation>
    </message>
    <message>
        <source>Default unix directory permissions</source>
        <translation>Standard-Unix-Rechte für Ordner</translation>
    </message>
    <message>
        <source>Set the user interface language</source>
        <translation>Sprache der Oberfläche festlegen</translation>
    </message>
    <message>
        <source>Set a port to enable http api.</source>
        <translation>Port festlegen, um die HTTP-API einzuschalten.</translation>
    </message>
    <message>
        <source>Only relevant if http-api-port is set, http-api-port + 1 by default</source>
        <translation>Nur wirksam, wenn http-api-port gesetzt ist; standardmäßig http-api-port + 1</translation>
    </message>
    <message>
        <source>SSL-Server only: certificate for the api (PEM format)</source>
        <translation>Nur SSL-Server: Zertifikat für die API (PEM-Format)</translation>
    </message>
    <message>
        <source>SSL-Server only: RSA private for the certificate (PEM format)</source>
        <translation>Nur SSL-Server: privater RSA-Schlüssel für das Zertifikat (PEM-Format)</translation>
    </message>
    <message>
        <source>Delay background tasks to speedup system startup time</source>
        <translation>Hintergrundaufgaben verzögern, um den Systemstart zu beschleunigen</translation>
    </message>
    <message>
        <source>Delay after Autostart</source>
        <translation>Verzögerung nach dem Autostart</translation>
    </message>
    <message>
        <source>Maximum cache size</source>
        <translation>Maximale Cachegröße</translation>
    </message>
    <message>
        <source>Total working set size</source>
        <translation>Gesamtgröße des Arbeitscaches</translation>
    </message>
    <message>
        <source>Enable / Disable the Key Repository.</source>
        <translation>Schlüsselspeicher ein- oder ausschalten.</translation>
    </message>
    <message>
        <source>Enable key repository</source>
        <translation>Schlüsselspeicher einschalten</translation>
    </message>
    <message>
        <source>Select event categories for which a notification will be displayed</source>
        <translation>Ereigniskategorien auswählen, für die eine Benachrichtigung angezeigt wird</translation>
    </message>
    <message>
        <source>Notification center</source>
        <translation>Benachrichtigungszentrale</translation>
    </message>
    <message>
        <source>&quot;Once a day&quot; notifications will be sent as a daily report between %1 and %2 (local time). If the application is not running at this time the daily report will be sent after starting the application on the next calendar day.</source>
        <translation>Benachrichtigungen „einmal am Tag“ werden als täglicher Bericht zwischen %1 und %2 (Ortszeit) gesendet. Läuft das Programm zu dieser Zeit nicht, wird der tägliche Bericht nach dem Start des Programms am nächsten Kalendertag gesendet.</translation>
    </message>
    <message>
        <source>E-mail notifications</source>
        <translation>E-Mail-Benachrichtigungen</translation>
    </message>
    <message>
        <source>E-mail notifications will also be sent to all administrators in the Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>E-Mail-Benachrichtigungen werden auch an alle Administratoren des Space gesendet</translation>
    </message>
    <message>
        <source>Admin e-mail notifications</source>
        <translation>E-Mail-Benachrichtigungen für Administratoren</translation>
    </message>
    <message>
        <source>Select default mode to join a Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Standardmodus für den Beitritt zu einem Space auswählen</translation>
    </message>
    <message>
        <source>Default Space join mode</source>
        <comment>SPACEFOLDER</comment>
        <translation>Standard-Beitrittsmodus für Spaces</translation>
    </message>
    <message>
        <source>Whether new Spaces should be accessible from the WebPortal by default</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ob neue Spaces standardmäßig über das WebPortal erreichbar sind</translation>
    </message>
    <message>
        <source>Default Space Web Access</source>
        <comment>SPACEFOLDER</comment>
        <translation>Standard-Webzugriff für Spaces</translation>
    </message>
    <message>
        <source>Enable Write Protection in File System</source>
        <translation>Schreibschutz im Dateisystem einschalten</translation>
    </message>
    <message>
        <source>Soft-locked files will be marked as read-only in the file system</source>
        <translation>Dateien mit weicher Sperre werden im Dateisystem als schreibgeschützt markiert</translation>
    </message>
</context>
<context>
    <name>CSettingsContext</name>
    <message>
        <source>Pending uploads will be canceled.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ausstehende Uploads werden abgebrochen.</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Unbegrenzt</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The Spaces folder could not be created:
%1</source>
        <translation>Der Spaces-Ordner konnte nicht angelegt werden:
%1</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Import error</source>
        <translation>Importfehler</translation>
    </message>
    <message>
        <source>Key Repository</source>
        <translation>Schlüsselspeicher</translation>
    </message>
    <message>
        <source>Disabling the Key Repository on the Registration Server will delete all Space keys currently stored on the server!

A backup file containing all of your Space keys will be created and stored in the backups folder.

Are you sure you want to disable the Key Repository?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Wenn Sie den Schlüsselspeicher auf dem Registrierungsserver ausschalten, werden alle dort gespeicherten Space-Schlüssel gelöscht!

Eine Sicherungsdatei mit allen Ihren Space-Schlüsseln wird erstellt und im Sicherungsordner abgelegt.

Möchten Sie den Schlüsselspeicher wirklich ausschalten?</translation>
    </message>
    <message>
        <source>The Key Repository is not available.</source>
        <translation>Der Schlüsselspeicher ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>The Key Repository is disabled on the Registration Server.</source>
        <translation>Der Schlüsselspeicher ist auf dem Registrierungsserver ausgeschaltet.</translation>
    </message>
    <message>
        <source>The Space keys could not be read from the Key Repository.</source>
        <translation>Die Space-Schlüssel konnten nicht aus dem Schlüsselspeicher gelesen werden.</translation>
    </message>
    <message>
        <source>Move all virtual active Spaces?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Alle aktiven virtuellen Spaces verschieben?</translation>
    </message>
</context>
<context>
    <name>CSnapshotTask</name>
    <message>
        <source>Snapshot</source>
        <translation>Snapshot</translation>
    </message>
</context>
<context>
    <name>CSpace</name>
    <message>
        <source>Space Path Not Found: what stands at the path is not the Space&apos;s folder. Put the Space&apos;s folder back there, or choose this folder as the Space&apos;s folder again to take it in as it is (what it lacks is then deleted for all members)</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space-Pfad nicht gefunden: Was unter dem Pfad steht, ist nicht der Ordner des Space. Legen Sie den Ordner des Space dorthin zurück, oder wählen Sie diesen Ordner erneut als Ordner des Space, um ihn so zu übernehmen, wie er ist (was ihm fehlt, wird dann für alle Mitglieder gelöscht)</translation>
    </message>
    <message>
        <source>Only an administrator of the Space can change its setting &quot;%1&quot;.</source>
        <translation>Nur ein Administrator des Space kann die Einstellung „%1“ ändern.</translation>
    </message>
    <message>
        <source>an unknown user</source>
        <translation>einem unbekannten Benutzer</translation>
    </message>
    <message>
        <source>The setting &quot;%1&quot; of %2 was not stored: only an administrator of the Space can change it.</source>
        <translation>Die Einstellung „%1“ von %2 wurde nicht gespeichert: Nur ein Administrator des Space kann sie ändern.</translation>
    </message>
    <message>
        <source>Please restore the Space. Space permanently rolled back to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Bitte stellen Sie den Space wieder her. Der Space wurde dauerhaft auf den Stand vom %1 zurückgesetzt</translation>
    </message>
    <message>
        <source>Secure Connection Failed</source>
        <translation>Sichere Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Unable to connect to Proxy</source>
        <translation>Keine Verbindung zum Proxy möglich</translation>
    </message>
    <message>
        <source>Proxy Authentication Failed</source>
        <translation>Proxy-Authentifizierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Network error: Access to Content Denied</source>
        <translation>Netzwerkfehler: Zugriff auf den Inhalt verweigert</translation>
    </message>
    <message>
        <source>Network error: Failed to Access Content</source>
        <translation>Netzwerkfehler: Zugriff auf den Inhalt fehlgeschlagen</translation>
    </message>
    <message>
        <source>Network error: Content Not Found</source>
        <translation>Netzwerkfehler: Inhalt nicht gefunden</translation>
    </message>
    <message>
        <source>The server&apos;s folder listings give no file sizes</source>
        <translation>Die Ordnerlisten des Servers nennen keine Dateigrößen</translation>
    </message>
    <message>
        <source>Communications Protocol Failure</source>
        <translation>Fehler im Kommunikationsprotokoll</translation>
    </message>
    <message>
        <source>Unknown network error</source>
        <translation>Unbekannter Netzwerkfehler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Joining Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Beitritt zum Space</translation>
    </message>
    <message>
        <source>Recovering Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space wird wiederhergestellt</translation>
    </message>
    <message>
        <source>Loading server snapshot from %1 for export</source>
        <comment>SPACEFOLDER</comment>
        <translation>Server-Snapshot vom %1 wird für den Export geladen</translation>
    </message>
    <message>
        <source>Loading server snapshot preview from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Vorschau des Server-Snapshots vom %1 wird geladen</translation>
    </message>
    <message>
        <source>Restoring local files</source>
        <translation>Lokale Dateien werden wiederhergestellt</translation>
    </message>
    <message>
        <source>Exporting server snapshot from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Server-Snapshot vom %1 wird exportiert</translation>
    </message>
    <message>
        <source>Restoring local files of server snapshot preview from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Lokale Dateien der Vorschau des Server-Snapshots vom %1 werden wiederhergestellt</translation>
    </message>
    <message>
        <source>The trash and retention rules wait: this computer&apos;s clock differs from the server&apos;s</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Regeln für Papierkorb und Aufbewahrung warten: Die Uhr dieses Computers weicht von der des Servers ab</translation>
    </message>
    <message>
        <source>The trash and retention rules wait for the server&apos;s clock</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Regeln für Papierkorb und Aufbewahrung warten auf die Uhr des Servers</translation>
    </message>
    <message>
        <source>Space is Read Only</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space ist schreibgeschützt</translation>
    </message>
    <message>
        <source>Leaving Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space wird verlassen</translation>
    </message>
    <message>
        <source>Space Archived</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space archiviert</translation>
    </message>
    <message>
        <source>Removed from Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Aus dem Space entfernt</translation>
    </message>
    <message>
        <source>Removed from Space. Files not yet sent are kept in %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Aus dem Space entfernt. Noch nicht gesendete Dateien bleiben in %1</translation>
    </message>
    <message>
        <source>Removed from Space. Files not yet sent are kept in a backup folder beside %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Aus dem Space entfernt. Noch nicht gesendete Dateien bleiben in einem Sicherungsordner neben %1</translation>
    </message>
    <message>
        <source>Space Deleted</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space gelöscht</translation>
    </message>
    <message>
        <source>Deleting Space on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space wird auf dem Server gelöscht</translation>
    </message>
    <message>
        <source>Archiving Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space wird archiviert</translation>
    </message>
    <message>
        <source>Server snapshot from %1 exported!</source>
        <comment>SPACEFOLDER</comment>
        <translation>Server-Snapshot vom %1 exportiert!</translation>
    </message>
    <message>
        <source>Rollback in progress</source>
        <translation>Zurücksetzen läuft</translation>
    </message>
    <message>
        <source>Preview of server snapshot from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Vorschau des Server-Snapshots vom %1</translation>
    </message>
    <message>
        <source>Cannot read Space key, wrong user?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space-Schlüssel kann nicht gelesen werden – falscher Benutzer?</translation>
    </message>
    <message>
        <source>Incorrect Login Parameters</source>
        <translation>Falsche Anmeldedaten</translation>
    </message>
    <message>
        <source>Upgrade Required</source>
        <translation>Aktualisierung erforderlich</translation>
    </message>
    <message>
        <source>The database is damaged: %1</source>
        <translation>Die Datenbank ist beschädigt: %1</translation>
    </message>
    <message>
        <source>Keldarine Data Volume Full</source>
        <translation>Laufwerk des Keldarine-Datenordners voll</translation>
    </message>
    <message>
        <source>Virtual File System Not Mounted</source>
        <translation>Virtuelles Dateisystem nicht eingebunden</translation>
    </message>
    <message>
        <source>Space Path Not Found</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space-Pfad nicht gefunden</translation>
    </message>
    <message>
        <source>No Free Disk Space</source>
        <comment>OTHER</comment>
        <translation>Kein freier Speicherplatz</translation>
    </message>
    <message>
        <source>Error while decrypting Space data</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Entschlüsseln der Space-Daten</translation>
    </message>
    <message>
        <source>Exporting server snapshot failed</source>
        <translation>Export des Server-Snapshots fehlgeschlagen</translation>
    </message>
    <message>
        <source>Synchronization Off</source>
        <translation>Synchronisation aus</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Error monitoring Space in file system</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Überwachen des Space im Dateisystem</translation>
    </message>
    <message>
        <source>Error caused synchronization stop</source>
        <translation>Ein Fehler hat die Synchronisation angehalten</translation>
    </message>
    <message>
        <source>The server of this Space cannot keep its setting &quot;%1&quot;.</source>
        <translation>Der Server dieses Space kann seine Einstellung „%1“ nicht speichern.</translation>
    </message>
</context>
<context>
    <name>CSpaceListModel</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Activate</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Load server snapshot preview</source>
        <translation>Vorschau des Server-Snapshots laden</translation>
    </message>
    <message>
        <source>Export server snapshot</source>
        <translation>Server-Snapshot exportieren</translation>
    </message>
    <message>
        <source>Cancel server snapshot preview</source>
        <translation>Vorschau des Server-Snapshots beenden</translation>
    </message>
    <message>
        <source>Advanced...</source>
        <translation>Erweitert...</translation>
    </message>
    <message>
        <source>Advanced Options:</source>
        <translation>Erweiterte Optionen:</translation>
    </message>
    <message>
        <source>Keep files on server</source>
        <translation>Dateien auf dem Server behalten</translation>
    </message>
    <message>
        <source>Download all files</source>
        <translation>Alle Dateien herunterladen</translation>
    </message>
    <message>
        <source>Copy files from backup</source>
        <translation>Dateien aus der Sicherung kopieren</translation>
    </message>
    <message>
        <source>Rejoin from scratch</source>
        <translation>Von Grund auf neu beitreten</translation>
    </message>
    <message>
        <source>Select location</source>
        <translation>Ort auswählen</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Deactivate</source>
        <translation>Deaktivieren</translation>
    </message>
    <message>
        <source>Toggle Available Offline</source>
        <translation>Offline-Verfügbarkeit umschalten</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Scanning and Monitoring</source>
        <translation>Prüfen und Überwachen</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Periodic</source>
        <translation>Regelmäßig</translation>
    </message>
    <message>
        <source>Scan Interval</source>
        <translation>Prüfintervall</translation>
    </message>
    <message>
        <source>Delete Files in Trash After</source>
        <translation>Dateien im Papierkorb löschen nach</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Max Versions Stored on Server</source>
        <translation>Höchstzahl der Versionen auf dem Server</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Unbegrenzt</translation>
    </message>
    <message>
        <source>Web Access</source>
        <translation>Webzugriff</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Eingeschaltet</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Ausgeschaltet</translation>
    </message>
    <message>
        <source>Provider Default</source>
        <translation>Standard des Anbieters</translation>
    </message>
    <message>
        <source>Default Join Mode</source>
        <comment>SPACEFOLDER</comment>
        <translation>Standard-Beitrittsmodus</translation>
    </message>
    <message>
        <source>Available offline</source>
        <translation>Offline verfügbar</translation>
    </message>
    <message>
        <source>Not available offline</source>
        <translation>Nicht offline verfügbar</translation>
    </message>
    <message>
        <source>Virtual</source>
        <translation>Virtuell</translation>
    </message>
    <message>
        <source>Platform Default</source>
        <translation>Standard der Plattform</translation>
    </message>
    <message>
        <source>Invalid Path</source>
        <translation>Ungültiger Pfad</translation>
    </message>
    <message>
        <source>%1
Please choose a different path.</source>
        <translation>%1
Bitte wählen Sie einen anderen Pfad.</translation>
    </message>
    <message>
        <source>Pending uploads will be canceled.</source>
        <translation>Ausstehende Uploads werden abgebrochen.</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>This action will cleanup unreferenced data in Space %1 caused by incomplete uploads or file deletes older than 2 hours on the server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Diese Aktion entfernt im Space %1 auf dem Server nicht mehr verwendete Daten aus unvollständigen Uploads oder Löschungen, die älter als 2 Stunden sind.</translation>
    </message>
    <message>
        <source>Account Password required for Space: %1</source>
        <translation>Kontopasswort für den Space erforderlich: %1</translation>
    </message>
    <message>
        <source>Enter Password:</source>
        <translation>Passwort eingeben:</translation>
    </message>
    <message>
        <source>Delete On Server</source>
        <translation>Auf dem Server löschen</translation>
    </message>
    <message>
        <source>Empty Trash</source>
        <translation>Papierkorb leeren</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Really permanently roll Space %1 back to %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich dauerhaft auf den Stand vom %2 zurücksetzen?</translation>
    </message>
    <message>
        <source>Rollback</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>This action will permanently roll the Space %1 back to %2 on the server.
Changes made after this date will be immediately deleted on the server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Diese Aktion setzt den Space %1 auf dem Server dauerhaft auf den Stand vom %2 zurück.
Änderungen nach diesem Zeitpunkt werden auf dem Server sofort gelöscht.</translation>
    </message>
    <message>
        <source>Really permanently delete server snapshots up to %1 in Space %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Server-Snapshots bis %1 im Space %2 wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>This action will permanently delete all previous server snapshots up to %1 in Space %2</source>
        <comment>SPACEFOLDER</comment>
        <translation>Diese Aktion löscht alle früheren Server-Snapshots bis %1 im Space %2 endgültig</translation>
    </message>
    <message>
        <source>Change Offline Availability?</source>
        <translation>Offline-Verfügbarkeit ändern?</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Einschalten</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Ausschalten</translation>
    </message>
    <message>
        <source>Error restoring Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Wiederherstellen des Space</translation>
    </message>
    <message>
        <source>Error activating Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Aktivieren des Space</translation>
    </message>
    <message>
        <source>Error loading snapshot preview</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Laden der Snapshot-Vorschau</translation>
    </message>
    <message>
        <source>Error exporting snapshot</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Exportieren des Snapshots</translation>
    </message>
    <message>
        <source>Error cancelling snapshot preview</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Beenden der Snapshot-Vorschau</translation>
    </message>
    <message>
        <source>Really restore Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich wiederherstellen?</translation>
    </message>
    <message numerus="yes">
        <source>Really restore %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space wirklich wiederherstellen?</numerusform>
            <numerusform>%n Spaces wirklich wiederherstellen?</numerusform>
        </translation>
    </message>
    <message>
        <source>Really activate Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich aktivieren?</translation>
    </message>
    <message numerus="yes">
        <source>Really activate %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space wirklich aktivieren?</numerusform>
            <numerusform>%n Spaces wirklich aktivieren?</numerusform>
        </translation>
    </message>
    <message>
        <source>Really load server snapshot preview of Space %1 from %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Vorschau des Server-Snapshots von Space %1 vom %2 wirklich laden?</translation>
    </message>
    <message>
        <source>Really export server snapshot of Space %1 from %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Server-Snapshot von Space %1 vom %2 wirklich exportieren?</translation>
    </message>
    <message>
        <source>Cancel snapshot preview and return to the current state of Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Snapshot-Vorschau beenden und zum aktuellen Stand von Space %1 zurückkehren?</translation>
    </message>
    <message>
        <source>Mount Space in Virtual File System</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space im virtuellen Dateisystem einbinden</translation>
    </message>
    <message>
        <source>Select Space Location</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ort des Space wählen</translation>
    </message>
    <message>
        <source>Rejoining &apos;%1&apos; from scratch will load all activities synchronized since the creation of the Space.
Joining times may vary depending on size and age of Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Wer „%1“ von Grund auf neu beitritt, lädt alle Aktivitäten, die seit dem Erstellen des Space synchronisiert wurden.
Wie lange das dauert, hängt von Größe und Alter des Space ab.</translation>
    </message>
    <message>
        <source>Deactivating a Space stops syncing. Already synced files can still be opened. New local changes will not sync until the Space is activated.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ein deaktivierter Space wird nicht mehr synchronisiert. Bereits synchronisierte Dateien lassen sich weiter öffnen. Neue lokale Änderungen werden erst synchronisiert, wenn der Space wieder aktiviert ist.</translation>
    </message>
    <message>
        <source>Really deactivate Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich deaktivieren?</translation>
    </message>
    <message numerus="yes">
        <source>Really deactivate %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space wirklich deaktivieren?</numerusform>
            <numerusform>%n Spaces wirklich deaktivieren?</numerusform>
        </translation>
    </message>
    <message>
        <source>Do you really want to connect Space %1 to folder %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich mit dem Ordner %2 verbinden?</translation>
    </message>
    <message>
        <source>Move Space %1 to local file system?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 in das lokale Dateisystem verschieben?</translation>
    </message>
    <message>
        <source>Move Space %1 to virtual file system?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 in das virtuelle Dateisystem verschieben?</translation>
    </message>
    <message>
        <source>Rename Space %1 to %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 in %2 umbenennen?</translation>
    </message>
    <message>
        <source>Move Space %1 to %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 nach %2 verschieben?</translation>
    </message>
    <message>
        <source>Error moving Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Verschieben des Space</translation>
    </message>
    <message>
        <source>Error renaming Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Umbenennen des Space</translation>
    </message>
    <message>
        <source>Error creating Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Fehler beim Erstellen des Space</translation>
    </message>
    <message>
        <source>Really leave Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich verlassen?</translation>
    </message>
    <message numerus="yes">
        <source>Really leave %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space wirklich verlassen?</numerusform>
            <numerusform>%n Spaces wirklich verlassen?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Leave Space(s)</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Space verlassen</numerusform>
            <numerusform>Spaces verlassen</numerusform>
        </translation>
    </message>
    <message>
        <source>Leave Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space verlassen</translation>
    </message>
    <message>
        <source>Leave Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces verlassen</translation>
    </message>
    <message>
        <source>Delete Space %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 löschen</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Space(s)</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space löschen</numerusform>
            <numerusform>%n Spaces löschen</numerusform>
        </translation>
    </message>
    <message>
        <source>Really delete Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space %1 wirklich löschen?</translation>
    </message>
    <message numerus="yes">
        <source>Really delete %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space wirklich löschen?</numerusform>
            <numerusform>%n Spaces wirklich löschen?</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete Space on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space auf dem Server löschen</translation>
    </message>
    <message>
        <source>Delete Spaces on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces auf dem Server löschen</translation>
    </message>
    <message>
        <source>Would you really like to empty the trash of Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Papierkorb von Space %1 wirklich leeren?</translation>
    </message>
    <message numerus="yes">
        <source>Would you really like to empty the trash of %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Papierkorb von %n Space wirklich leeren?</numerusform>
            <numerusform>Papierkörbe von %n Spaces wirklich leeren?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CSpaceManager</name>
    <message>
        <source>Unknown Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Unbekannter Space: %1</translation>
    </message>
</context>
<context>
    <name>CSpacePhaseTask</name>
    <message>
        <source>Activities</source>
        <translation>Aktivitäten</translation>
    </message>
    <message>
        <source>Read Confirmations</source>
        <translation>Lesebestätigungen</translation>
    </message>
</context>
<context>
    <name>CSpacePhaseUtils</name>
    <message>
        <source>Failed to rename Space folder.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space-Ordner konnte nicht umbenannt werden.</translation>
    </message>
    <message>
        <source>Please close all open files and folders.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Bitte schließen Sie alle geöffneten Dateien und Ordner.</translation>
    </message>
</context>
<context>
    <name>CSpaceUser</name>
    <message>
        <source>Invited via email</source>
        <translation>Per E-Mail eingeladen</translation>
    </message>
    <message>
        <source>Invited</source>
        <translation>Eingeladen</translation>
    </message>
</context>
<context>
    <name>CStartUp</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Could not verify DISTRIBUTOR file signature</source>
        <translation>Die Signatur der DISTRIBUTOR-Datei konnte nicht geprüft werden</translation>
    </message>
    <message>
        <source>Startup Failed</source>
        <translation>Start fehlgeschlagen</translation>
    </message>
    <message>
        <source>Failed to create folder:
%1</source>
        <translation>Ordner konnte nicht angelegt werden:
%1</translation>
    </message>
    <message>
        <source>Failed to move virtual filesystem database:
%1</source>
        <translation>Die Datenbank des virtuellen Dateisystems konnte nicht verschoben werden:
%1</translation>
    </message>
    <message>
        <source>Startup Error</source>
        <translation>Fehler beim Start</translation>
    </message>
    <message>
        <source>Loading Registration Data</source>
        <translation>Registrierungsdaten werden geladen</translation>
    </message>
    <message>
        <source>Loading registration information</source>
        <translation>Registrierungsinformationen werden geladen</translation>
    </message>
    <message>
        <source>Starting background tasks</source>
        <comment>SPACEFOLDER</comment>
        <translation>Hintergrundaufgaben werden gestartet</translation>
    </message>
    <message>
        <source>Failed to create new data path: %1</source>
        <translation>Neuer Datenpfad konnte nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>Failed to create lock-file in new data path: %1</source>
        <translation>Sperrdatei im neuen Datenpfad konnte nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>Failed to create lock-file in old data path: %1</source>
        <translation>Sperrdatei im alten Datenpfad konnte nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>The destination of the new Keldarine Data location seems to be already in use by another installation.</source>
        <translation>Das Ziel des neuen Keldarine-Datenordners scheint bereits von einer anderen Installation verwendet zu werden.</translation>
    </message>
    <message>
        <source>Moving Keldarine Data location</source>
        <translation>Keldarine-Datenordner wird verschoben</translation>
    </message>
</context>
<context>
    <name>CStringHelper</name>
    <message>
        <source>Bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>%L1 %2</source>
        <translation>%L1 %2</translation>
    </message>
    <message>
        <source>%1 (*)</source>
        <translation>%1 (*)</translation>
    </message>
    <message numerus="yes">
        <source>%L1 byte(s)</source>
        <translation>
            <numerusform>%L1 Byte</numerusform>
            <numerusform>%L1 Bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CSynchronizerTask</name>
    <message>
        <source>Synchronizing</source>
        <translation>Synchronisieren</translation>
    </message>
</context>
<context>
    <name>CSystemTray</name>
    <message>
        <source>Connecting...</source>
        <translation>Verbinde...</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Syncing...</source>
        <translation>Synchronisiere...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Automatic File Download On</source>
        <translation>Automatischer Datei-Download an</translation>
    </message>
    <message>
        <source>Automatic File Download Off</source>
        <translation>Automatischer Datei-Download aus</translation>
    </message>
    <message>
        <source>Disable Synchronization</source>
        <translation>Synchronisierung ausschalten</translation>
    </message>
    <message>
        <source>Enable Synchronization</source>
        <translation>Synchronisierung einschalten</translation>
    </message>
    <message numerus="yes">
        <source>Upload: %n file(s) remaining</source>
        <translation>
            <numerusform>Upload: %n Datei verbleibend</numerusform>
            <numerusform>Upload: %n Dateien verbleibend</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Download: %n file(s) remaining</source>
        <translation>
            <numerusform>Download: %n Datei verbleibend</numerusform>
            <numerusform>Download: %n Dateien verbleibend</numerusform>
        </translation>
    </message>
    <message>
        <source>User Account Deactivated</source>
        <translation>Benutzerkonto deaktiviert</translation>
    </message>
    <message>
        <source>Local Changes: %1 uncommited</source>
        <translation>Lokale Änderungen: %1 nicht übertragen</translation>
    </message>
    <message>
        <source>Invitations: %1 unread</source>
        <translation>Einladungen: %1 ungelesen</translation>
    </message>
    <message>
        <source>Activities: %1 new</source>
        <translation>Aktivitäten: %1 neu</translation>
    </message>
</context>
<context>
    <name>CTaskManager</name>
    <message>
        <source>Checking for remote changes</source>
        <translation>Nach Änderungen auf dem Server suchen</translation>
    </message>
    <message>
        <source>All Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation>Alle Spaces</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>Aufgabe</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space</translation>
    </message>
</context>
<context>
    <name>CTransferManager</name>
    <message numerus="yes">
        <source>%n file(s) uploading.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Datei wird hochgeladen.</numerusform>
            <numerusform>%n Dateien werden hochgeladen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) downloading.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Datei wird heruntergeladen.</numerusform>
            <numerusform>%n Dateien werden heruntergeladen.</numerusform>
        </translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Synchronization Off</source>
        <translation>Synchronisation aus</translation>
    </message>
    <message>
        <source>Space is Read Only</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space ist schreibgeschützt</translation>
    </message>
    <message>
        <source>Automatic File Download Off</source>
        <translation>Automatischer Datei-Download aus</translation>
    </message>
</context>
<context>
    <name>CTranslations</name>
    <message>
        <source>Chinese</source>
        <translation>Chinesisch</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Tschechisch</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>Finnish</source>
        <translation>Finnisch</translation>
    </message>
    <message>
        <source>French</source>
        <translation>Französisch</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Hungarian</source>
        <translation>Ungarisch</translation>
    </message>
    <message>
        <source>Italian</source>
        <translation>Italienisch</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>Japanisch</translation>
    </message>
    <message>
        <source>Norwegian</source>
        <translation>Norwegisch</translation>
    </message>
    <message>
        <source>Polish</source>
        <translation>Polnisch</translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation>Portugiesisch</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Russisch</translation>
    </message>
    <message>
        <source>Slovak</source>
        <translation>Slowakisch</translation>
    </message>
    <message>
        <source>Slovenian</source>
        <translation>Slowenisch</translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation>Spanisch</translation>
    </message>
    <message>
        <source>Swedish</source>
        <translation>Schwedisch</translation>
    </message>
    <message>
        <source>Ukrainian</source>
        <translation>Ukrainisch</translation>
    </message>
</context>
<context>
    <name>CTranslator</name>
    <message>
        <source>Services</source>
        <translation>Dienste</translation>
    </message>
    <message>
        <source>Hide %1</source>
        <translation>%1 ausblenden</translation>
    </message>
    <message>
        <source>Hide Others</source>
        <translation>Andere ausblenden</translation>
    </message>
    <message>
        <source>Show All</source>
        <translation>Alle einblenden</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation>%1 beenden</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
</context>
<context>
    <name>CUnsyncableEntries</name>
    <message>
        <source>It is a symbolic link: links are never synchronized.</source>
        <translation>Der Eintrag ist eine symbolische Verknüpfung: Verknüpfungen werden nie synchronisiert.</translation>
    </message>
    <message>
        <source>Its name holds a line break or another control character, which is never synchronized.</source>
        <translation>Sein Name enthält einen Zeilenumbruch oder ein anderes Steuerzeichen; solche Einträge werden nie synchronisiert.</translation>
    </message>
    <message>
        <source>Its name holds a backslash (\), which is never synchronized.</source>
        <translation>Sein Name enthält einen umgekehrten Schrägstrich (\); solche Einträge werden nie synchronisiert.</translation>
    </message>
    <message>
        <source>Its name is not UTF-8 text, which is never synchronized.</source>
        <translation>Sein Name ist kein UTF-8-Text; solche Einträge werden nie synchronisiert.</translation>
    </message>
    <message>
        <source>%1 is not synchronized.</source>
        <translation>%1 wird nicht synchronisiert.</translation>
    </message>
</context>
<context>
    <name>CUserListModel</name>
    <message>
        <source>Really remove user %1?</source>
        <translation>Benutzer %1 wirklich entfernen?</translation>
    </message>
    <message numerus="yes">
        <source>Really remove %n user(s)?</source>
        <translation>
            <numerusform>%n Benutzer wirklich entfernen?</numerusform>
            <numerusform>%n Benutzer wirklich entfernen?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Really remove &apos;%1&apos; from %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>&apos;%1&apos; wirklich aus %n Space entfernen?</numerusform>
            <numerusform>&apos;%1&apos; wirklich aus %n Spaces entfernen?</numerusform>
        </translation>
    </message>
    <message>
        <source>Really remove the selected users from the Spaces?</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die ausgewählten Benutzer wirklich aus den Spaces entfernen?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>%1 from %2</source>
        <comment>SPACEFOLDER</comment>
        <translation>%1 aus %2</translation>
    </message>
    <message>
        <source>Could not remove: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Nicht entfernt werden konnten: %1</translation>
    </message>
    <message>
        <source>Set Permissions for user &apos;%1&apos;</source>
        <translation>Rechte für den Benutzer &apos;%1&apos; festlegen</translation>
    </message>
    <message>
        <source>User %1 successfully re-invited to Space %2</source>
        <comment>SPACEFOLDER</comment>
        <translation>Benutzer %1 wurde erfolgreich erneut in den Space %2 eingeladen</translation>
    </message>
    <message>
        <source>User %1 could not be re-invited to Space %2</source>
        <comment>SPACEFOLDER</comment>
        <translation>Benutzer %1 konnte nicht erneut in den Space %2 eingeladen werden</translation>
    </message>
</context>
<context>
    <name>CVersionListModel</name>
    <message>
        <source>Make version: %1 current?</source>
        <translation>Version %1 zur aktuellen Version machen?</translation>
    </message>
    <message>
        <source>Make Current</source>
        <translation>Zur aktuellen machen</translation>
    </message>
    <message>
        <source>Resolve conflict?</source>
        <translation>Konflikt lösen?</translation>
    </message>
    <message>
        <source>Resolve conflict and make version: %1 current?</source>
        <translation>Konflikt lösen und Version %1 zur aktuellen Version machen?</translation>
    </message>
    <message>
        <source>Resolve conflict</source>
        <translation>Konflikt lösen</translation>
    </message>
    <message>
        <source>Change Offline Availability?</source>
        <translation>Offline-Verfügbarkeit ändern?</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Einschalten</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Ausschalten</translation>
    </message>
    <message numerus="yes">
        <source>Would you really like to permanently delete %n version(s)?</source>
        <translation>
            <numerusform>Möchten Sie %n Version wirklich endgültig löschen?</numerusform>
            <numerusform>Möchten Sie %n Versionen wirklich endgültig löschen?</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete on Server</source>
        <translation>Auf dem Server löschen</translation>
    </message>
    <message>
        <source>Would you really like to permanently delete version: %1?</source>
        <translation>Möchten Sie Version %1 wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Account Password required for version: %1</source>
        <translation>Kontopasswort für Version %1 erforderlich</translation>
    </message>
    <message>
        <source>Enter Password:</source>
        <translation>Passwort eingeben:</translation>
    </message>
</context>
<context>
    <name>CVersionModelDataFetcher</name>
    <message>
        <source>%1 - %2 - %3</source>
        <translation>%1 - %2 - %3</translation>
    </message>
</context>
<context>
    <name>CWebDAVCompatibilityTest</name>
    <message>
        <source>a missing folder was reported like an existing one</source>
        <translation>ein fehlender Ordner wurde wie ein vorhandener gemeldet</translation>
    </message>
    <message>
        <source>creating an existing folder succeeded again</source>
        <translation>das Anlegen eines vorhandenen Ordners gelang noch einmal</translation>
    </message>
    <message>
        <source>it tells neither a file&apos;s size nor sends a part of a file asked for</source>
        <translation>er nennt weder die Größe einer Datei, noch sendet er einen angefragten Teil einer Datei</translation>
    </message>
    <message>
        <source>it sends the requests to another address</source>
        <translation>er leitet die Anfragen an eine andere Adresse weiter</translation>
    </message>
    <message>
        <source>creating a folder failed (HTTP %1)</source>
        <translation>das Anlegen eines Ordners schlug fehl (HTTP %1)</translation>
    </message>
    <message>
        <source>asking for a folder&apos;s properties failed (HTTP %1)</source>
        <translation>die Abfrage der Eigenschaften eines Ordners schlug fehl (HTTP %1)</translation>
    </message>
    <message>
        <source>a new file was not answered as created (HTTP %1)</source>
        <translation>eine neue Datei wurde nicht als angelegt beantwortet (HTTP %1)</translation>
    </message>
    <message>
        <source>uploading a file failed (HTTP %1)</source>
        <translation>das Hochladen einer Datei schlug fehl (HTTP %1)</translation>
    </message>
    <message>
        <source>moving a file onto an existing one was not refused (HTTP %1)</source>
        <translation>das Verschieben einer Datei auf eine vorhandene wurde nicht abgelehnt (HTTP %1)</translation>
    </message>
    <message>
        <source>moving a file failed (HTTP %1)</source>
        <translation>das Verschieben einer Datei schlug fehl (HTTP %1)</translation>
    </message>
    <message>
        <source>a file read back differs from the one uploaded</source>
        <translation>eine zurückgelesene Datei weicht von der hochgeladenen ab</translation>
    </message>
    <message>
        <source>reading a file failed (HTTP %1)</source>
        <translation>das Lesen einer Datei schlug fehl (HTTP %1)</translation>
    </message>
    <message>
        <source>deleting a file failed (HTTP %1)</source>
        <translation>das Löschen einer Datei schlug fehl (HTTP %1)</translation>
    </message>
    <message>
        <source>its folder listing gives no file sizes</source>
        <translation>seine Ordnerliste nennt keine Dateigrößen</translation>
    </message>
    <message>
        <source>its folder listing loses names that hold a blank, &quot;%&quot; or &quot;#&quot;</source>
        <translation>seine Ordnerliste verliert Namen mit einem Leerzeichen, &quot;%&quot; oder &quot;#&quot;</translation>
    </message>
    <message>
        <source>listing a folder failed (HTTP %1)</source>
        <translation>das Auflisten eines Ordners schlug fehl (HTTP %1)</translation>
    </message>
</context>
<context>
    <name>CWebSocketServer</name>
    <message>
        <source>Invalid/missing session</source>
        <translation>Ungültige oder fehlende Sitzung</translation>
    </message>
    <message>
        <source>Clients send nothing</source>
        <translation>Clients senden nichts</translation>
    </message>
</context>
<context>
    <name>CWorkingCacheManager</name>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Maximum</translation>
    </message>
</context>
<context>
    <name>CheckAccountReActivationPage</name>
    <message>
        <source>Account Activation</source>
        <translation>Kontoaktivierung</translation>
    </message>
    <message>
        <source>Check Activation</source>
        <translation>Aktivierung prüfen</translation>
    </message>
    <message>
        <source>Send the e-mail again</source>
        <translation>E-Mail erneut senden</translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation>&lt;&lt; Anmeldung</translation>
    </message>
</context>
<context>
    <name>EnterPinPage</name>
    <message>
        <source>Enter PIN</source>
        <translation>PIN eingeben</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
</context>
<context>
    <name>EulaScreen</name>
    <message>
        <source>License Agreement</source>
        <translation>Lizenzvereinbarung</translation>
    </message>
    <message>
        <source>Please read and accept the license agreement to use Keldarine.</source>
        <translation>Bitte lesen und akzeptieren Sie die Lizenzvereinbarung, um Keldarine zu verwenden.</translation>
    </message>
    <message>
        <source>Please read and accept the license agreement to use %1.</source>
        <translation>Bitte lesen und akzeptieren Sie die Lizenzvereinbarung, um %1 zu verwenden.</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Akzeptieren</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Ablehnen</translation>
    </message>
</context>
<context>
    <name>FileListScreen</name>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>This folder is empty. Drop files here to add them.</source>
        <translation>Dieser Ordner ist leer. Legen Sie Dateien hier ab, um sie hinzuzufügen.</translation>
    </message>
    <message>
        <source>Versions</source>
        <translation>Versionen</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Kommentare</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>(current)</source>
        <translation>(aktuell)</translation>
    </message>
    <message>
        <source>Write a comment</source>
        <translation>Kommentar schreiben</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>New Folder...</source>
        <translation>Neuer Ordner...</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation>Umbenennen...</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>Trash of %1</source>
        <translation>Papierkorb von %1</translation>
    </message>
    <message>
        <source>Back to Files</source>
        <translation>Zurück zu den Dateien</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Papierkorb</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Conflicted or Invalid Paths</source>
        <translation>Konflikte oder ungültige Pfade</translation>
    </message>
    <message>
        <source>Missing Files or Versions</source>
        <translation>Fehlende Dateien oder Versionen</translation>
    </message>
    <message>
        <source>Files not yet uploaded</source>
        <translation>Noch nicht hochgeladene Dateien</translation>
    </message>
    <message>
        <source>Published Files</source>
        <translation>Veröffentlichte Dateien</translation>
    </message>
    <message>
        <source>Files with Comments</source>
        <translation>Dateien mit Kommentaren</translation>
    </message>
    <message>
        <source>Locked files</source>
        <translation>Gesperrte Dateien</translation>
    </message>
    <message>
        <source>The trash is empty.</source>
        <translation>Der Papierkorb ist leer.</translation>
    </message>
    <message>
        <source>No file matches the search or the filter.</source>
        <translation>Keine Datei passt zur Suche oder zum Filter.</translation>
    </message>
</context>
<context>
    <name>ForgotPasswordPage</name>
    <message>
        <source>Set Password</source>
        <translation>Passwort festlegen</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Send Temporary Password</source>
        <translation>Temporäres Passwort senden</translation>
    </message>
    <message>
        <source>Super PIN / Recovery Code</source>
        <translation>Super-PIN / Wiederherstellungscode</translation>
    </message>
    <message>
        <source>Temporary Password</source>
        <translation>Temporäres Passwort</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Neues Passwort wiederholen</translation>
    </message>
    <message>
        <source>Set Password and Login</source>
        <translation>Passwort festlegen und anmelden</translation>
    </message>
    <message>
        <source>Set password in the browser</source>
        <translation>Passwort im Browser festlegen</translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation>&lt;&lt; Anmeldung</translation>
    </message>
</context>
<context>
    <name>InvitationsScreen</name>
    <message>
        <source>Invitations</source>
        <translation>Einladungen</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>Jetzt prüfen</translation>
    </message>
    <message>
        <source>No invitations are waiting.</source>
        <translation>Keine Einladungen warten.</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>von %1</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Beitreten</translation>
    </message>
    <message>
        <source>Decline...</source>
        <translation>Ablehnen...</translation>
    </message>
</context>
<context>
    <name>KLActions</name>
    <message>
        <source>Keldarine</source>
        <translation>Keldarine</translation>
    </message>
    <message>
        <source>&amp;Open %1</source>
        <translation>%1 ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Retrieving Status...</source>
        <translation>Status wird abgerufen...</translation>
    </message>
    <message>
        <source>Toggle Synchronization</source>
        <translation>Synchronisierung umschalten</translation>
    </message>
    <message>
        <source>Commit Local Changes</source>
        <translation>Lokale Änderungen übertragen</translation>
    </message>
    <message>
        <source>&amp;Create Space...</source>
        <comment>SPACEFOLDER</comment>
        <translation>&amp;Space erstellen...</translation>
    </message>
    <message>
        <source>Show &amp;Invitations</source>
        <translation>&amp;Einladungen anzeigen</translation>
    </message>
    <message>
        <source>Show &amp;Activities</source>
        <translation>&amp;Aktivitäten anzeigen</translation>
    </message>
    <message>
        <source>Show Address Book</source>
        <translation>Adressbuch anzeigen</translation>
    </message>
    <message>
        <source>Show &amp;Settings</source>
        <translation>Ein&amp;stellungen anzeigen</translation>
    </message>
    <message>
        <source>Invite &amp;Member</source>
        <translation>&amp;Mitglied einladen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
</context>
<context>
    <name>KLMobileMain</name>
    <message>
        <source>Keldarine</source>
        <translation>Keldarine</translation>
    </message>
</context>
<context>
    <name>LoginScreen</name>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Passwort vergessen?</translation>
    </message>
    <message>
        <source>Login in the browser</source>
        <translation>Im Browser anmelden</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation>&lt;&lt; Zurück</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
</context>
<context>
    <name>LoginScreenWeb</name>
    <message>
        <source>Registration</source>
        <translation>Registrierung</translation>
    </message>
    <message>
        <source>Set Password</source>
        <translation>Passwort festlegen</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Login in the window</source>
        <translation>In diesem Fenster anmelden</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation>&lt;&lt; Zurück</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>Wiederherstellung</translation>
    </message>
    <message>
        <source>Register in the window</source>
        <translation>In diesem Fenster registrieren</translation>
    </message>
    <message>
        <source>Set password in the window</source>
        <translation>Passwort in diesem Fenster festlegen</translation>
    </message>
</context>
<context>
    <name>MembersScreen</name>
    <message>
        <source>Members of %1</source>
        <translation>Mitglieder von %1</translation>
    </message>
    <message>
        <source>Change Rights...</source>
        <translation>Rechte ändern...</translation>
    </message>
    <message>
        <source>Invite Again</source>
        <translation>Erneut einladen</translation>
    </message>
    <message>
        <source>Remove...</source>
        <translation>Entfernen...</translation>
    </message>
    <message>
        <source>Invite new members</source>
        <translation>Neue Mitglieder einladen</translation>
    </message>
    <message>
        <source>User name or e-mail address</source>
        <translation>Benutzername oder E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Message (optional)</source>
        <translation>Nachricht (optional)</translation>
    </message>
    <message>
        <source>Invite</source>
        <translation>Einladen</translation>
    </message>
</context>
<context>
    <name>NavigationBar</name>
    <message>
        <source>Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces</translation>
    </message>
    <message>
        <source>Invitations</source>
        <translation>Einladungen</translation>
    </message>
    <message>
        <source>Activities</source>
        <translation>Aktivitäten</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>ProfilePage</name>
    <message>
        <source>Your Profile</source>
        <translation>Ihr Profil</translation>
    </message>
    <message>
        <source>Full name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation>E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Telephone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobil</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
</context>
<context>
    <name>ProviderCodeScreen</name>
    <message>
        <source>Provider Code</source>
        <translation>Anbietercode</translation>
    </message>
    <message>
        <source>Provider code</source>
        <translation>Anbietercode</translation>
    </message>
    <message>
        <source>Continue to Login</source>
        <translation>Weiter zur Anmeldung</translation>
    </message>
    <message>
        <source>Continue to Registration</source>
        <translation>Weiter zur Registrierung</translation>
    </message>
    <message>
        <source>What is a provider code?</source>
        <translation>Was ist ein Anbietercode?</translation>
    </message>
</context>
<context>
    <name>ProxyPane</name>
    <message>
        <source>Testing...</source>
        <translation>Wird getestet...</translation>
    </message>
    <message>
        <source>The connection works.</source>
        <translation>Die Verbindung funktioniert.</translation>
    </message>
    <message>
        <source>The PAC file could not be read.</source>
        <translation>Die PAC-Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The proxy did not answer.</source>
        <translation>Der Proxy hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>The server could not be reached (%1).</source>
        <translation>Der Server war nicht erreichbar (%1).</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Use the system&apos;s proxy</source>
        <translation>Proxy des Systems verwenden</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Kein Proxy</translation>
    </message>
    <message>
        <source>This proxy:</source>
        <translation>Dieser Proxy:</translation>
    </message>
    <message>
        <source>This PAC file:</source>
        <translation>Diese PAC-Datei:</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Address of the PAC file</source>
        <translation>Adresse der PAC-Datei</translation>
    </message>
    <message>
        <source>Save and Test</source>
        <translation>Speichern und testen</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Not sent: you lacked the right to change files. It is sent once you have it again.</source>
        <translation>Nicht gesendet: Ihnen fehlte das Recht, Dateien zu ändern. Sie wird gesendet, sobald Sie es wieder haben.</translation>
    </message>
    <message>
        <source>Not unpublished: you lacked the right to unpublish. The public link works until it is unpublished once you have the right again.</source>
        <translation>Nicht aufgehoben: Ihnen fehlte das Recht, die Veröffentlichung aufzuheben. Der öffentliche Link funktioniert, bis sie aufgehoben wird, sobald Sie das Recht wieder haben.</translation>
    </message>
    <message>
        <source>Not sent: you lacked the right to publish. The others see it once you have it again.</source>
        <translation>Nicht gesendet: Ihnen fehlte das Recht zu veröffentlichen. Die anderen sehen es, sobald Sie es wieder haben.</translation>
    </message>
    <message>
        <source>Choose the server for the new Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Wählen Sie den Server für den neuen Space.</translation>
    </message>
    <message>
        <source>There is no server for new Spaces yet. Add one in the settings.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Es gibt noch keinen Server für neue Spaces. Fügen Sie in den Einstellungen einen hinzu.</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anonym</translation>
    </message>
    <message>
        <source>Failed to lookup Master-User: %1</source>
        <translation>Der Master-User konnte nicht ermittelt werden: %1</translation>
    </message>
    <message>
        <source>User: %1 has invited you to Space: %2</source>
        <comment>SPACEFOLDER</comment>
        <translation>Benutzer %1 hat Sie in den Space %2 eingeladen</translation>
    </message>
    <message>
        <source>User: %1 has created a new Space: %2

This is an automatically generated invitation.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Benutzer %1 hat einen neuen Space erstellt: %2

Dies ist eine automatisch erstellte Einladung.</translation>
    </message>
    <message>
        <source>An internal error occured.</source>
        <translation>Ein interner Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>Update Disabled</source>
        <translation>Aktualisierung ausgeschaltet</translation>
    </message>
    <message>
        <source>Failed to Check for updates</source>
        <translation>Die Suche nach Aktualisierungen ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>No updates available</source>
        <translation>Keine Aktualisierungen verfügbar</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>Aktualisierung verfügbar</translation>
    </message>
    <message>
        <source>There is an update to version %1 available</source>
        <translation>Eine Aktualisierung auf Version %1 ist verfügbar</translation>
    </message>
    <message>
        <source>Space already exists.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space existiert bereits.</translation>
    </message>
    <message>
        <source>The ability to create new Spaces has been disabled by your provider.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ihr Anbieter hat das Erstellen neuer Spaces ausgeschaltet.</translation>
    </message>
    <message>
        <source>This Space is not allowed to be accessed via web. Please contact the owner or administrator of this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Dieser Space darf nicht über das Web geöffnet werden. Bitte wenden Sie sich an den Eigentümer oder Administrator dieses Space</translation>
    </message>
    <message>
        <source>The ability to join or restore this Space has been disabled by your provider.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ihr Anbieter hat das Beitreten und Wiederherstellen dieses Space ausgeschaltet.</translation>
    </message>
    <message>
        <source>You are not permitted to create a Space on this Host Server, contact your administrator to enable Space creation</source>
        <comment>SPACEFOLDER</comment>
        <translation>Sie dürfen auf diesem Host-Server keinen Space erstellen. Bitten Sie Ihren Administrator, das Erstellen von Spaces zu erlauben</translation>
    </message>
    <message>
        <source>Failed to create Space on server: %1.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space konnte auf dem Server nicht erstellt werden: %1.</translation>
    </message>
    <message>
        <source>Your Keldarine version does not support the Space you wish to join. Please update to the latest version.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ihre Keldarine-Version unterstützt den Space, dem Sie beitreten möchten, nicht. Bitte aktualisieren Sie auf die neueste Version.</translation>
    </message>
    <message>
        <source>Files not yet sent when you were removed from this Space are kept in %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Dateien, die noch nicht gesendet waren, als Sie aus diesem Space entfernt wurden, liegen in %1</translation>
    </message>
    <message>
        <source>Move them into the Space folder to send them.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Verschieben Sie sie in den Space-Ordner, um sie zu senden.</translation>
    </message>
    <message>
        <source>Failed to create Space creator user.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Ersteller des Space konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Failed to enable automatic trash cleanup.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Das automatische Leeren des Papierkorbs konnte nicht eingeschaltet werden.</translation>
    </message>
    <message>
        <source>Internal Error: No Depot.</source>
        <translation>Interner Fehler: kein Depot.</translation>
    </message>
    <message>
        <source>Failed to create local user.</source>
        <translation>Der lokale Benutzer konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Failed to create local user and device.</source>
        <translation>Lokaler Benutzer und lokales Gerät konnten nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Failed to import Space &quot;%2&quot;: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space „%2“ konnte nicht importiert werden: %1</translation>
    </message>
    <message>
        <source>Unable to enter Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Space kann nicht betreten werden.</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Activities</source>
        <translation>Aktivitäten</translation>
    </message>
    <message>
        <source>The chosen server cannot keep the setting &quot;%1&quot;; the Space was not created.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der gewählte Server kann die Einstellung „%1“ nicht speichern; der Space wurde nicht angelegt.</translation>
    </message>
    <message>
        <source>Data retention is turned off in the settings; the Space was not created.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Die Aufbewahrung ist in den Einstellungen ausgeschaltet; der Space wurde nicht angelegt.</translation>
    </message>
</context>
<context>
    <name>ReadConfirmationsScreen</name>
    <message>
        <source>Read confirmations in %1</source>
        <translation>Lesebestätigungen in %1</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>Exportieren...</translation>
    </message>
    <message>
        <source>No read confirmations yet.</source>
        <translation>Noch keine Lesebestätigungen.</translation>
    </message>
</context>
<context>
    <name>RecoveryPage</name>
    <message>
        <source>Recovery</source>
        <translation>Wiederherstellung</translation>
    </message>
    <message>
        <source>Recovery code</source>
        <translation>Wiederherstellungscode</translation>
    </message>
    <message>
        <source>Submit</source>
        <translation>Absenden</translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation>&lt;&lt; Zurück</translation>
    </message>
</context>
<context>
    <name>RegistrationPage</name>
    <message>
        <source>Registration</source>
        <translation>Registrierung</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation>E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>I accept the terms of use</source>
        <translation>Ich akzeptiere die Nutzungsbedingungen</translation>
    </message>
    <message>
        <source>Send me the newsletter</source>
        <translation>Newsletter abonnieren</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
    <message>
        <source>Register in the browser</source>
        <translation>Im Browser registrieren</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation>&lt;&lt; Anmeldung</translation>
    </message>
</context>
<context>
    <name>SPACEFOLDER</name>
    <message>
        <source>Joined Space</source>
        <translation>Dem Space beigetreten</translation>
    </message>
    <message>
        <source>Left Space</source>
        <translation>Space verlassen</translation>
    </message>
    <message>
        <source>Kicked</source>
        <translation>Entfernt</translation>
    </message>
</context>
<context>
    <name>ScreenHeader</name>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zurück</translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Scan Spaces at start-up</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces beim Start prüfen</translation>
    </message>
    <message>
        <source>Folder for new Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ordner für neue Spaces</translation>
    </message>
    <message>
        <source>Screen lock</source>
        <translation>Bildschirmsperre</translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation>Neue PIN</translation>
    </message>
    <message>
        <source>Set PIN</source>
        <translation>PIN festlegen</translation>
    </message>
    <message>
        <source>Lock now</source>
        <translation>Jetzt sperren</translation>
    </message>
    <message>
        <source>No lock</source>
        <translation>Keine Sperre</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>Only on Startup</source>
        <translation>Nur beim Start</translation>
    </message>
    <message>
        <source>Immediately when in Background</source>
        <translation>Sofort im Hintergrund</translation>
    </message>
    <message>
        <source>After 1 Minute in Background</source>
        <translation>Nach 1 Minute im Hintergrund</translation>
    </message>
    <message>
        <source>After 5 Minutes in Background</source>
        <translation>Nach 5 Minuten im Hintergrund</translation>
    </message>
    <message>
        <source>After 10 Minutes in Background</source>
        <translation>Nach 10 Minuten im Hintergrund</translation>
    </message>
    <message>
        <source>After 15 Minutes in Background</source>
        <translation>Nach 15 Minuten im Hintergrund</translation>
    </message>
    <message>
        <source>After %1 Seconds in Background</source>
        <translation>Nach %1 Sekunden im Hintergrund</translation>
    </message>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>(default)</source>
        <translation>(Standard)</translation>
    </message>
    <message>
        <source>Add WebDAV Server...</source>
        <translation>WebDAV-Server hinzufügen...</translation>
    </message>
    <message>
        <source>Use for New Spaces</source>
        <translation>Für neue Spaces verwenden</translation>
    </message>
    <message>
        <source>Import Server...</source>
        <translation>Server importieren...</translation>
    </message>
    <message>
        <source>Add WebDAV Server</source>
        <translation>WebDAV-Server hinzufügen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Add Personal Server...</source>
        <translation>Persönlichen Server hinzufügen...</translation>
    </message>
    <message>
        <source>Add Personal Server</source>
        <translation>Persönlichen Server hinzufügen</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>host or https://host/path</source>
        <translation>Host oder https://host/pfad</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Server password</source>
        <translation>Server-Passwort</translation>
    </message>
    <message>
        <source>No PIN is set: the window does not lock yet.</source>
        <translation>Keine PIN festgelegt: Das Fenster sperrt noch nicht.</translation>
    </message>
</context>
<context>
    <name>SnapshotsScreen</name>
    <message>
        <source>Snapshots of %1</source>
        <translation>Snapshots von %1</translation>
    </message>
    <message>
        <source>The server keeps no snapshots of this Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Der Server hält keine Snapshots dieses Space.</translation>
    </message>
    <message>
        <source>Look at this state</source>
        <translation>Diesen Stand ansehen</translation>
    </message>
    <message>
        <source>Roll back...</source>
        <translation>Zurücksetzen...</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>Löschen...</translation>
    </message>
    <message>
        <source>A snapshot keeps the Space as it is now.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ein Snapshot hält den Space so fest, wie er jetzt ist.</translation>
    </message>
    <message>
        <source>Create Snapshot Now</source>
        <translation>Snapshot jetzt erstellen</translation>
    </message>
</context>
<context>
    <name>SpacesScreen</name>
    <message>
        <source>Server of the new Space:</source>
        <comment>SPACEFOLDER</comment>
        <translation>Server des neuen Space:</translation>
    </message>
    <message>
        <source>Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation>Spaces</translation>
    </message>
    <message>
        <source>Create Space...</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space erstellen...</translation>
    </message>
    <message>
        <source>No Spaces yet. Create one to share a folder.</source>
        <comment>SPACEFOLDER</comment>
        <translation>Noch keine Spaces. Erstellen Sie einen, um einen Ordner zu teilen.</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>Inaktiv</translation>
    </message>
    <message numerus="yes">
        <source>%n member(s)</source>
        <translation>
            <numerusform>%n Mitglied</numerusform>
            <numerusform>%n Mitglieder</numerusform>
        </translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Members...</source>
        <translation>Mitglieder...</translation>
    </message>
    <message>
        <source>Read...</source>
        <translation>Gelesen...</translation>
    </message>
    <message>
        <source>Snapshots...</source>
        <translation>Snapshots...</translation>
    </message>
    <message>
        <source>Deactivate</source>
        <translation>Deaktivieren</translation>
    </message>
    <message>
        <source>Activate</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>Löschen...</translation>
    </message>
    <message>
        <source>Create Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space erstellen</translation>
    </message>
    <message>
        <source>Name of the new Space:</source>
        <comment>SPACEFOLDER</comment>
        <translation>Name des neuen Space:</translation>
    </message>
</context>
<context>
    <name>TransferDelegate</name>
    <message>
        <source>Transfers</source>
        <translation>Übertragungen</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Welcome</source>
        <translation>Willkommen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Your Spaces are ready</source>
        <comment>SPACEFOLDER</comment>
        <translation>Ihre Spaces sind bereit</translation>
    </message>
    <message>
        <source>Create Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space erstellen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Your user account has been deactivated on the Registration Server.

Please contact the administrator for further information.</source>
        <translation>Ihr Benutzerkonto wurde auf dem Registrierungsserver deaktiviert.

Bitte wenden Sie sich für weitere Informationen an den Administrator.</translation>
    </message>
</context>
<context>
    <name>CDirZipJob</name>
    <message>
        <source>Failed to create archive file</source>
        <translation>Archivdatei konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Failed to clean up existing archive file</source>
        <translation>Die vorhandene Archivdatei konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>Nothing to zip</source>
        <translation>Nichts zu packen</translation>
    </message>
    <message>
        <source>Preparing files</source>
        <translation>Dateien werden vorbereitet</translation>
    </message>
    <message>
        <source>%1 / %2 files zipped</source>
        <translation>%1 / %2 Dateien gepackt</translation>
    </message>
    <message>
        <source>Preparing %1</source>
        <translation>%1 wird vorbereitet</translation>
    </message>
    <message numerus="yes">
        <source>Preparing %1 and %n other file(s)</source>
        <translation>
            <numerusform>%1 und %n weitere Datei werden vorbereitet</numerusform>
            <numerusform>%1 und %n weitere Dateien werden vorbereitet</numerusform>
        </translation>
    </message>
    <message>
        <source>Internal Error creating zip file</source>
        <translation>Interner Fehler beim Erstellen der ZIP-Datei</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Unterbrochen</translation>
    </message>
    <message>
        <source>Zipping file %1</source>
        <translation>Datei %1 wird gepackt</translation>
    </message>
    <message>
        <source>Failed to add file %1 to archive</source>
        <translation>Datei %1 konnte nicht zum Archiv hinzugefügt werden</translation>
    </message>
</context>
<context>
    <name>CFilesApi</name>
    <message>
        <source>Files cannot be uploaded into the trash</source>
        <translation>In den Papierkorb können keine Dateien hochgeladen werden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Unable to open file</source>
        <translation>Datei kann nicht geöffnet werden</translation>
    </message>
</context>
<context>
    <name>CZipApi</name>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>No archive found for path %1</source>
        <translation>Kein Archiv für den Pfad %1 gefunden</translation>
    </message>
    <message>
        <source>Archive isn&apos;t finished yet</source>
        <translation>Das Archiv ist noch nicht fertig</translation>
    </message>
</context>
<context>
    <name>CTransferOutTask</name>
    <message>
        <source>The server refuses files larger than its limit (HTTP 413): %1 is not uploaded.</source>
        <translation>Der Server nimmt keine Dateien über seiner Grenze an (HTTP 413): %1 wird nicht hochgeladen.</translation>
    </message>
    <message numerus="yes">
        <source>The server refuses files larger than its limit (HTTP 413): %1 and %n other file(s) are not uploaded.</source>
        <translation>
            <numerusform>Der Server nimmt keine Dateien über seiner Grenze an (HTTP 413): %1 und %n weitere Datei werden nicht hochgeladen.</numerusform>
            <numerusform>Der Server nimmt keine Dateien über seiner Grenze an (HTTP 413): %1 und %n weitere Dateien werden nicht hochgeladen.</numerusform>
        </translation>
    </message>
    <message>
        <source>Raise the server&apos;s limit (Apache: LimitRequestBody 0).</source>
        <translation>Heben Sie die Grenze des Servers an (Apache: LimitRequestBody 0).</translation>
    </message>
    <message>
        <source>the Space&apos;s snapshot</source>
        <translation>der Snapshot des Space</translation>
    </message>
</context>
<context>
    <name>CSynchronizer</name>
    <message>
        <source>A change of %1 that was not sent for want of rights cannot be sent any more: its content is gone from the server, and the file here holds it no longer.</source>
        <translation>Eine Änderung von %1, die mangels Rechten nicht gesendet wurde, kann nicht mehr gesendet werden: Ihr Inhalt ist nicht mehr auf dem Server, und die Datei hier enthält ihn nicht mehr.</translation>
    </message>
    <message>
        <source>Check that the file holds what it should.</source>
        <translation>Prüfen Sie, ob die Datei enthält, was sie enthalten soll.</translation>
    </message>
    <message>
        <source>%1 was deleted by another member while this Space was restored; it changed here since, so it is kept and sent as your change.</source>
        <translation>%1 wurde von einem anderen Mitglied gelöscht, während dieser Space wiederhergestellt wurde; die Datei hat sich hier seitdem geändert und wird daher behalten und als Ihre Änderung gesendet.</translation>
    </message>
    <message>
        <source>Delete it if it is no longer needed.</source>
        <translation>Löschen Sie sie, wenn sie nicht mehr gebraucht wird.</translation>
    </message>
</context>
</TS>
