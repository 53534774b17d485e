<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ATransfer</name>
    <message>
        <source>The password you entered is different to the one you defined for DAVO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AES key length incorrect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access denied: 403 Forbidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bad HTTP header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File does not match MD5 checksum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum failed on posted message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space disabled, client side recovery required</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please update your Client software</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service currently not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decryption failed due to unknown version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted message too short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are not permitted to create a Space on this Host Server, contact your administrator %1, to enable Space creation</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Depot has been disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid UTF-8 character sequence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No active host server found, please contact the provider</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Space specified in URL</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out of memory during encryption/decryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out of memory while parsing XML request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password incorrect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeout while waiting for request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Depot not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request URL is incorrect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S3 access failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server current overloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Depot size limit exceeded</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space has been disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space does not exist</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too few bytes written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown HTTP method</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System time differs from Server time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space disabled by owner</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space disabled by service provider</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space disabled for maintenance</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space host is missing</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out of physical disk space on Server</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out of disk space on Server</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Traffic limit reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore in progress on Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore on Server: recover required</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space deleted on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AccountPane</name>
    <message>
        <source>Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telephone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new passwords differ.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Out of the Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log the account out of this program? The program then ends; start it again to log in, as this account or another.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logs the account out of this program, which then ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ActivitiesScreen</name>
    <message>
        <source>Not logged in. Please login again to see the activities.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading activities...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing happened in this interval.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel Transfer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddressBookScreen</name>
    <message>
        <source>Address Book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n shared Space(s)</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n shared Space</numerusform>
            <numerusform>%n shared Spaces</numerusform>
        </translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No contacts yet. The people you share Spaces with show up here.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BitRock_translation</name>
    <message>
        <source>Launch Keldarine</source>
        <comment>finalPage.launchApp</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launches Keldarine</source>
        <comment>finalPage.launchesApp</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CActivities</name>
    <message>
        <source>%1 declined invitation to Space %2.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed %2&apos;s user rights to %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed the registration email address to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile email to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile initials to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile mobile to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile name to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile notes to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile phone to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed user profile picture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic trash cleanup set to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete blocker disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete blocker enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. server version count set to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please contact your provider for details.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space comment deleted.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space deleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space meta name: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space meta value: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space undeleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Started: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed max. versions stored on server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working directory full.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running out of disk space.</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running out of disk space for temporary data and cache.</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No free disk space.</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No free disk space for temporary data and cache.</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic trash cleanup changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Daily e-mail quota exceeded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed web access.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore of Space required.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 enabled read confirmations.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 disabled read confirmations.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed read confirmation settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic export of activities failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic export of readconfirmations failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed data retention.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed space features on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 restored space on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed snapshot options.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cleaned up storage on server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed default join mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Old: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume: %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for room: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free/Total: %1/%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment notification to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inform %1 to increase storage.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activity notification/report to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New attributes: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New permissions: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space permanently rolled back from server snapshot to %1.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read confirmation settings changed. Expiry set to %1. Mode set to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read confirmations enabled. Expiry set to %1. Mode set to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data retention period set to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash files after period.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block file deletion during period.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archive start time set to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archive start time set to %1 %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SoftLock settings changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SoftLocks enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SoftLocks disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read confirmation settings changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read confirmations enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read confirmations disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature &apos;%1&apos; settings changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature &apos;%1&apos; enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feature &apos;%1&apos; disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expiry set to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Snapshot: %1 -&gt; %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Snapshot: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Snapshot settings changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Snapshots enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Snapshots disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequency set to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web access disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web access enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web access set to &apos;Provider Default&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Available offline&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Not available offline&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Virtual&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default join mode set to &apos;Platform Default&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General Activities:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activities in Space &apos;%1&apos;:</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activity in Space &apos;%1&apos;</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) invited to Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n user invited to Space.</numerusform>
            <numerusform>%n users invited to Space.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) joined Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n user joined Space.</numerusform>
            <numerusform>%n users joined Space.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) left Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n user left Space.</numerusform>
            <numerusform>%n users left Space.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user(s) removed from Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n user removed from Space.</numerusform>
            <numerusform>%n users removed from Space.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user right(s) changed.</source>
        <translation>
            <numerusform>%n user right changed.</numerusform>
            <numerusform>%n user rights changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile name(s) changed.</source>
        <translation>
            <numerusform>%n user profile name changed.</numerusform>
            <numerusform>%n user profile names changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile email(s) changed.</source>
        <translation>
            <numerusform>%n user profile email changed.</numerusform>
            <numerusform>%n user profile emails changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile phone(s) changed.</source>
        <translation>
            <numerusform>%n user profile phone changed.</numerusform>
            <numerusform>%n user profile phones changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile mobile(s) changed.</source>
        <translation>
            <numerusform>%n user profile mobile changed.</numerusform>
            <numerusform>%n user profile mobiles changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile note(s) changed.</source>
        <translation>
            <numerusform>%n user profile note changed.</numerusform>
            <numerusform>%n user profile notes changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile picture(s) changed.</source>
        <translation>
            <numerusform>%n user profile picture changed.</numerusform>
            <numerusform>%n user profile pictures changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n user profile initials changed.</source>
        <translation>
            <numerusform>%n user profile initials changed.</numerusform>
            <numerusform>%n user profile initials changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n registration email address(es) changed.</source>
        <translation>
            <numerusform>%n registration email address changed.</numerusform>
            <numerusform>%n registration email addresses changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed %n Space meta data(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 changed %n Space meta data.</numerusform>
            <numerusform>%1 changed %n Space meta data.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n Space meta data(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 deleted %n Space meta data.</numerusform>
            <numerusform>%1 deleted %n Space meta data.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Space(s) deleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space deleted on server.</numerusform>
            <numerusform>%n Spaces deleted on server.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) sent.</source>
        <translation>
            <numerusform>%n Server access sent.</numerusform>
            <numerusform>%n Server accesses sent.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) failed to send.</source>
        <translation>
            <numerusform>%n Server access failed to send.</numerusform>
            <numerusform>%n Server accesses failed to send.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) received from %1.</source>
        <translation>
            <numerusform>%n Server access received from %1.</numerusform>
            <numerusform>%n Server accesses received from %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Server access(es) deleted.</source>
        <translation>
            <numerusform>%n Server access deleted.</numerusform>
            <numerusform>%n Server accesses deleted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) sent.</source>
        <translation>
            <numerusform>%n invitation sent.</numerusform>
            <numerusform>%n invitations sent.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) failed to send.</source>
        <translation>
            <numerusform>%n invitation failed to send.</numerusform>
            <numerusform>%n invitations failed to send.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) declined.</source>
        <translation>
            <numerusform>%n invitation declined.</numerusform>
            <numerusform>%n invitations declined.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n invitation(s) received from %1.</source>
        <translation>
            <numerusform>%n invitation received from %1.</numerusform>
            <numerusform>%n invitations received from %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n comment(s).</source>
        <translation>
            <numerusform>%1 created %n comment.</numerusform>
            <numerusform>%1 created %n comments.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n comment(s).</source>
        <translation>
            <numerusform>%1 deleted %n comment.</numerusform>
            <numerusform>%1 deleted %n comments.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n Space comment(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 created %n Space comment.</numerusform>
            <numerusform>%1 created %n Space comments.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n Space comment(s).</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%1 deleted %n Space comment.</numerusform>
            <numerusform>%1 deleted %n Space comments.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 added %n file(s).</source>
        <translation>
            <numerusform>%1 added %n file.</numerusform>
            <numerusform>%1 added %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 renamed %n file(s).</source>
        <translation>
            <numerusform>%1 renamed %n file.</numerusform>
            <numerusform>%1 renamed %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n file(s).</source>
        <translation>
            <numerusform>%1 moved %n file.</numerusform>
            <numerusform>%1 moved %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n file(s) to trash.</source>
        <translation>
            <numerusform>%1 moved %n file to trash.</numerusform>
            <numerusform>%1 moved %n files to trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 restored %n files(s) from trash.</source>
        <translation>
            <numerusform>%1 restored %n file from trash.</numerusform>
            <numerusform>%1 restored %n files from trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n file(s) from trash on server.</source>
        <translation>
            <numerusform>%1 deleted %n file from trash on server.</numerusform>
            <numerusform>%1 deleted %n files from trash on server.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed attributes/permissions of %n file(s).</source>
        <translation>
            <numerusform>%1 changed attributes/permissions of %n file.</numerusform>
            <numerusform>%1 changed attributes/permissions of %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed current version of %n file(s).</source>
        <translation>
            <numerusform>%1 changed current version of %n file.</numerusform>
            <numerusform>%1 changed current version of %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 added %n folder(s).</source>
        <translation>
            <numerusform>%1 added %n folder.</numerusform>
            <numerusform>%1 added %n folders.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 renamed %n folder(s).</source>
        <translation>
            <numerusform>%1 renamed %n folder.</numerusform>
            <numerusform>%1 renamed %n folders.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n folder(s).</source>
        <translation>
            <numerusform>%1 moved %n folder.</numerusform>
            <numerusform>%1 moved %n folders.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moved %n folder(s) to trash.</source>
        <translation>
            <numerusform>%1 moved %n folder to trash.</numerusform>
            <numerusform>%1 moved %n folders to trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 restored %n folder(s) from trash.</source>
        <translation>
            <numerusform>%1 restored %n folder from trash.</numerusform>
            <numerusform>%1 restored %n folders from trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n folder(s) from trash on server.</source>
        <translation>
            <numerusform>%1 deleted %n folder from trash on server.</numerusform>
            <numerusform>%1 deleted %n folders from trash on server.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed %n folder(s).</source>
        <translation>
            <numerusform>%1 changed %n folder.</numerusform>
            <numerusform>%1 changed %n folders.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n name conflict(s).</source>
        <translation>
            <numerusform>%1 created %n name conflict.</numerusform>
            <numerusform>%1 created %n name conflicts.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 resolved %n name conflict(s).</source>
        <translation>
            <numerusform>%1 resolved %n name conflict.</numerusform>
            <numerusform>%1 resolved %n name conflicts.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n invalid path(s).</source>
        <translation>
            <numerusform>%1 created %n invalid path.</numerusform>
            <numerusform>%1 created %n invalid paths.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 resolved %n invalid path(s).</source>
        <translation>
            <numerusform>%1 resolved %n invalid path.</numerusform>
            <numerusform>%1 resolved %n invalid paths.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 added %n file version(s).</source>
        <translation>
            <numerusform>%1 added %n file version.</numerusform>
            <numerusform>%1 added %n file versions.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n file version(s) on server.</source>
        <translation>
            <numerusform>%1 deleted %n file version on server.</numerusform>
            <numerusform>%1 deleted %n file versions on server.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 published %n file version(s).</source>
        <translation>
            <numerusform>%1 published %n file version.</numerusform>
            <numerusform>%1 published %n file versions.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 unpublished %n file version(s).</source>
        <translation>
            <numerusform>%1 unpublished %n file version.</numerusform>
            <numerusform>%1 unpublished %n file versions.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed publish meta data of %n file version(s).</source>
        <translation>
            <numerusform>%1 changed publish meta data of %n file version.</numerusform>
            <numerusform>%1 changed publish meta data of %n file versions.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n published version(s) expired.</source>
        <translation>
            <numerusform>%n published version expired.</numerusform>
            <numerusform>%n published versions expired.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n version conflict(s).</source>
        <translation>
            <numerusform>%1 created %n version conflict.</numerusform>
            <numerusform>%1 created %n version conflicts.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 resolved %n version conflict(s).</source>
        <translation>
            <numerusform>%1 resolved %n version conflict.</numerusform>
            <numerusform>%1 resolved %n version conflicts.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n version(s) exported.</source>
        <translation>
            <numerusform>%n version exported.</numerusform>
            <numerusform>%n versions exported.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n e-mail notification(s) sent.</source>
        <translation>
            <numerusform>%n e-mail notification sent.</numerusform>
            <numerusform>%n e-mail notifications sent.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n e-mail notification(s) failed to send.</source>
        <translation>
            <numerusform>%n e-mail notification failed to send.</numerusform>
            <numerusform>%n e-mail notifications failed to send.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n temporary error(s) occurred.</source>
        <translation>
            <numerusform>%n temporary error occurred.</numerusform>
            <numerusform>%n temporary errors occurred.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 created %n inbox(es).</source>
        <translation>
            <numerusform>%1 created %n inbox.</numerusform>
            <numerusform>%1 created %n inboxes.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n inbox(es).</source>
        <translation>
            <numerusform>%1 deleted %n inbox.</numerusform>
            <numerusform>%1 deleted %n inboxes.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed meta data of %n inbox(es).</source>
        <translation>
            <numerusform>%1 changed meta data of %n inbox.</numerusform>
            <numerusform>%1 changed meta data of %n inboxes.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed archive start time of %n file(s).</source>
        <translation>
            <numerusform>%1 changed archive start time of %n file.</numerusform>
            <numerusform>%1 changed archive start time of %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 changed delete blocker on %n file(s).</source>
        <translation>
            <numerusform>%1 changed delete blocker on %n file.</numerusform>
            <numerusform>%1 changed delete blocker on %n files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 deleted %n snapshot(s).</source>
        <translation>
            <numerusform>%1 deleted %n snapshot.</numerusform>
            <numerusform>%1 deleted %n snapshots.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Space(s) undeleted on server.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n Space undeleted on server.</numerusform>
            <numerusform>%n Spaces undeleted on server.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 invited %2 to Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 joined Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 removed %2 from Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CActivityListModel</name>
    <message>
        <source>Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space activities successfully exported to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error exporting Space activities to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Last &lt;font color=&apos;#%1&apos;&gt;%n&lt;/font&gt; day(s)</source>
        <translation>
            <numerusform>Last &lt;font color=&apos;#%1&apos;&gt;%n&lt;/font&gt; day</numerusform>
            <numerusform>Last &lt;font color=&apos;#%1&apos;&gt;%n&lt;/font&gt; days</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CAlert</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CApiResponse</name>
    <message>
        <source>Internal error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP method not allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing parameter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid parameter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insufficient rights</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown address id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid file key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requested resource not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy authentication required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requested resource temporarily unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upgrade in progress, please try again shortly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This web-login has been disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This inbox has been disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upgrade required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation required for super PIN activation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to queue events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to process events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CAppDataManager</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a different path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path Already Exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; seems to be already used as a Keldarine Data location.
Please choose a different path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
Please choose a different path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The free disk space on &apos;%1&apos; could not be determined.
Please choose a different path</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough free disk space</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free disk space on %1.

Delete one or more files to free disk space, and then try again.

Available: %2
Required: %3</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The free disk space on &apos;%1&apos; could not be determined.</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free disk space on %1.
Available: %2
Required: %3</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid new data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to create new data path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not copy data into the new location.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CArchiver</name>
    <message>
        <source>File %1 is not synced: no permission to read it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder %1 is not synced: no permission to read it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is synced once it can be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 is synced as %2: %3 has the same name but for letter case.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder %1 is synced as %2: %3 has the same name but for letter case.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Members whose disks do not tell letter case apart could not hold both.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CArchiverTask</name>
    <message>
        <source>Archiving</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CBackup</name>
    <message>
        <source>Failed to decrypt file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to import server: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to import user: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spaces cannot be imported yet.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CBackupApi</name>
    <message>
        <source>%1: the file cannot be decrypted, it is damaged or no backup of this account</source>
        <translation>%1: the file cannot be decrypted, it is damaged or no backup of this account</translation>
    </message>
    <message>
        <source>The backup is larger than %1 MiB</source>
        <translation>The backup is larger than %1 MiB</translation>
    </message>
    <message>
        <source>Failed to import backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create backup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CCSVExportApi</name>
    <message>
        <source>Invalid Space id</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Space phase</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to export CSV file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create temporary dir</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CCacheContext</name>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CCurrentUser</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A confirmation email has been sent to %1. Your email address will be updated on the server once you have clicked on the confirmation link in the email.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email address successfully updated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email address is already in use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email address is in use by a foreign Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to get temporary password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to set password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to scale down image, please select a smaller picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to set profile picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error has occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to clear profile picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pictures (*.png *.jpg *.jpeg *.bmp *.gif)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDAV2</name>
    <message>
        <source>Log slot %1 of this Space on the server holds no message readable with the Space&apos;s key; it was passed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log slots %1 to %2 of this Space on the server hold no message readable with the Space&apos;s key; they were passed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device reads such slots again now and then and takes in a message found there.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDataBaseStart</name>
    <message>
        <source>The disk of %1 is full (%2 free): the database cannot be written there. Make room on that disk and start the program again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to put the Spaces up for recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rows that tie the files on disk to their Spaces were lost (%1). Nothing is sent for those files as new: the Spaces %2 are taken anew from their servers, each folder is set aside first, and the files that match the Space by path come back from there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting Database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot access Database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to create database instance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to startup database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to get database server version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to get database table count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to create database tables</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to load schema version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the database was created by version %1 of Keldarine. Upgrade is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upgrading from Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to Upgrade Database from Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to remove Space folder decoration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to delete old database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed to startup database after deleting old version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to set database version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing Last Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to import most recent backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to create database indices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Database Started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to update database tables</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking Database Consistency ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to check Database Consistency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unable to finish Database Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovering Database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To recover it, stop the program and start it again with --perform-db-recovery=true: the recovery works on a copy and keeps the damaged file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: nothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the rows after %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the rows up to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the rows after %2 up to %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 rows that its rules refuse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database could not be recovered: %1. It was left as it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the list of its tables cannot be read (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be made again (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the recovered file failed its check (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the damaged file could not be kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the damaged file&apos;s journal could not be set aside</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the recovered file could not take the database&apos;s place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no database to recover.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not enough free disk space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its copy could not be made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database was recovered: %1 rows of %2 tables carried over. The damaged file is kept as %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDateTimeHelper</name>
    <message>
        <source>in Total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>per Day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>per Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>per Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>per Quarter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>per HalfYear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>per Year</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>today %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>today</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDelayedSynchronizerTask</name>
    <message>
        <source>Synchronizing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDontShowAgainAlerts</name>
    <message>
        <source>The Inbox feature requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Web Access feature requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Read Confirmation feature requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New publish features like encryption and short URL require that all Space members upgrade to version %1 or later. Do you want to publish using the new features or the old features?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new Automatic Trash Cleanup feature is now synced between all clients and require that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting a Default Join Mode requires that all Space members upgrade to version %1 or later. Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDownloaderTask</name>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFSDBOperations</name>
    <message>
        <source>Keldarine notification for file %1 in Space %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space:	%1
File:	%2

</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine notification in Space %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space:	%1

</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFeatureUpgradeConfirmation</name>
    <message>
        <source>Use new features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use old features</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFileCommentModelDataFetcher</name>
    <message>
        <source>(Deleted)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFileImporter</name>
    <message>
        <source>An item with name &apos;%1&apos; already exists in this location:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFileListModel</name>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Locking Status?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Offline Availability?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose archive start time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Directory Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid File Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore from Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete on Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Password:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFileModelDataFetcher</name>
    <message>
        <source>%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locked by %1 - %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Newer file version available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - %2 - %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFileNameValidator</name>
    <message>
        <source>Filename is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename is invalid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename is filtered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename/Path too long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Directory already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Error.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CGenerateEvent</name>
    <message>
        <source>Application not running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device is wiped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid file name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox invalid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space not found</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to update inbox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload limit reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox size limit reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal Error!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CGuiEventManager</name>
    <message>
        <source>Untrashing File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trashing File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting File Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changing Current Version of File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating Folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untrashing Folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trashing Folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving Folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting Folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publishing File Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpublishing File Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding Comment for File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing Comment for File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copying File: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting File: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CGuiHelper</name>
    <message numerus="yes">
        <source>%L1 millisecond(s)</source>
        <translation>
            <numerusform>%L1 millisecond</numerusform>
            <numerusform>%L1 milliseconds</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CInvitationListModel</name>
    <message>
        <source>Error accepting invitation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced Options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep files on server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download all files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy files from backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Password for: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Space &apos;%1&apos;?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Join %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Join %n Space?</numerusform>
            <numerusform>Join %n Spaces?</numerusform>
        </translation>
    </message>
    <message>
        <source>Mount Space in Virtual File System</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Space Location</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really decline invitation to Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really decline invitations to %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really decline the invitation to %n Space?</numerusform>
            <numerusform>Really decline invitations to %n Spaces?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CInvitationModelListItem</name>
    <message>
        <source>Set Permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Permissions are not editable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot change the Permissions of this user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot change the Permissions of an existing user in this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Permissions for the user already in this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot change the Permissions of this user in this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CInviteNewMemberListModel</name>
    <message>
        <source>Invitation password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error inviting %1 to Space %2:
%3</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CInviteNewMemberModelDataFetcher</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User &quot;%1&quot; is unknown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Permissions for user &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are not allowed to invite members to this Space.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine notification for file &apos;%1&apos; in Space &apos;%2&apos;</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From User: %1
Space: %2
File: %3

</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine notification in Space &apos;%2&apos;</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From User: %1
Space: %2

</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to send email.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CIsAllowed</name>
    <message>
        <source>Inbox user/url not configured, contact your system administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Space status</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insufficient rights</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CJsonApi</name>
    <message>
        <source>The rights of the Space&apos;s owner cannot be changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown function</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Profile picture too big</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request body too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing Parameter: &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No profile info given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No profile picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported profile picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown id=%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN not activated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key repository is not enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to read the key repository</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating of local encryption settings has been disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to change local encryption (response code: %1, server code: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Parameter: &apos;%1&apos; = %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown activity filter: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown user filter: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Parameter: &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Private key for device not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid target for action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name conflict</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such target path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File can&apos;t be deleted due to data retention settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Space has been deactivated.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing action identifier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing Space id</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing filePath</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File exists in file systyem: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing new filePath</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing New Space id</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving files/folders between Spaces is not supported yet.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename failed: missing file id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown fuseFileSystem action: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown interval: &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid inbox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown inbox ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox has been deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox expired</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many failed attempts. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown inbox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many comments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User %1 unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing file id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many failed logins. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing File(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Action Required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Synced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is Published</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is Locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is Not Current Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File has invalid path/name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0-byte files can&apos;t be published</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Short URLs for published files are disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption of published files is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty PublishUrl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file version is not published</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file is not published</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter must be one of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File has already been opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not commit Read Confirmation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only one of %1 can be specified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid filter: &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid sortBy parameter: &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating DAVO servers is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating WebDAV servers is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server test failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid server type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A server with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid server id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid path: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server does not support Point-in-time Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronization for this Space is currently disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insufficient rights</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Point-in-time snapshots are disabled on the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space is not in snapshot-preview mode</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space needs to be active</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Depot storage limit reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space is offline</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An automatic snapshot is currently being created, manual snapshot creation is temporarily disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is already a more recent snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshot recovery already in progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshot recovery not allowed due to data retention policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to refresh Snapshot list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No snapshot selected for this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Space disabled</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual filesystem not supported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to monitor Space activation status</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown invitation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitation is password protected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decrypt invitation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Space can&apos;t be accessed from the WebPortal</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space not found</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid value %1s. Minimum is one minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space does not support read-confirmations</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data Retention can&apos;t be enabled after the Space has been created</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid value for startTime</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>data-retention is not enabled for this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid startTime, must not be older than the retention period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>versionId missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown versionId=%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown fileId=%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This version is the current version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpublish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite Member...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send URL via Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commit local changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Current Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Locally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Inbox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Inbox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Inbox URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Inbox URL via Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Space...</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert to Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space Activities</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid startTime, must not be later than today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept in the trash: %1. Their retention period has not passed, or they are protected from deletion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept in the trash: %1. They could not be deleted now.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CKernelPhrase</name>
    <message>
        <source>Connecting to Registration Server...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not authorized to contact Registration Server(s): %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access denied by Registration Server(s): %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File cannot be decrypted or decompressed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Canceled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resource not found on server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to verify event transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read registration information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read or decrypt registration information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device has been removed on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your user has been removed on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your authorization has expired. Please login again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your password is incorrect or has changed on the server. Please enter the correct password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>External login not available for this application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requesting Activation email...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another activation email has been sent to your registered email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another activation email has been sent to &lt;b&gt;%1&lt;/b&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving profile information...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An Activation email has been sent to your registered email address. Please click on the Activation Link in the email, and then press the button below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An Activation email has been sent to &lt;b&gt;%1&lt;/b&gt;. Please click on the Activation Link in the email, and then press the button below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A username is required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An email address is required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email address is invalid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking activation status...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your installation has not been activated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your installation has been successfully activated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your user profile.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to Registration Server failed. Please check your internet connection and proxy settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select user...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter username...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine end-user license agreement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome to Keldarine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Registration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account Activation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login and Set Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Registration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username must be at least %1 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sending request for temporary password...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A temporary password has been sent to your registered email address. Enter the temporary password in the field above, and then specify a new password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A number of users are registered with the given email. Please select the correct user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User &quot;%1&quot; is unknown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking authentication credentials...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication successful.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a Provider Code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login in progress...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login successful.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The temporary password you entered is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temporary password incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect PIN.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovery code incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN or recovery code required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration in progress...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please login as user: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already registered as user: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal error: incorrect state for pre-login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to obtain the URL of the Registration Server: &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not authorized to access Registration Server: &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration is not permitted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user &quot;%1&quot; already exists locally, please login.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to obtain the URL of the Registration Server belonging to user &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to save registration information to disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to add registration data to database.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usernames may only contain: A-Z, a-z, 0-9, &apos;_&apos;, &apos;.&apos; or &apos;-&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spaces are not allowed in usernames.</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only US-ASCII characters are allowed in usernames.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control characters are not allowed in usernames (0x%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The username contains an unprintable character (0x%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The &apos;$&apos; and &apos;;&apos; characters are not allowed in usernames.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to remove current registration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid reply from Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A Registration Server internal error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password check failed, user not logged-in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device is not registered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The specified user is already in use, please select another username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The username, &quot;%1&quot;, is already in use, please select another username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Activation code in your Activation Email is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A user is already registered with your chosen email address. Please use a different email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your chosen email address is in use by a foreign Registration Server. Please use a different email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum failed login attempts exceeded, please wait before trying again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration limit exceeded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your registration has been cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user has no active devices.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The specified user is registered on a different Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user, &quot;%1&quot;, is registered on a different Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login or registration not permitted with this client. Please download the latest software from your Distributor&apos;s website.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your user account has been deactivated on the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device has been deactivated on the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your user account has been reset on the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid or corrupted message received by the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect client software version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device has been reset on the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your version of Keldarine has expired. Please use an up-to-date version for your installation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login failed: unknown status.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your password must be changed before you can login.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account is locked because you have not yet confirmed registration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account has been locked because several login attempts failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account has been explicitly locked, please contact your service provider.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration not yet activated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to contact Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to import key from the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to encrypt message for the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to decrypt message from the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reply cannot be encrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration Server unknown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device has been removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Product not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a user with the email address: &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a user with the given email address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The email address is used by a number of users, please enter a username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host Server authorization failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No banner available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration Server does not support this function.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access denied by Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space is not active.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This client is not authorized to contact foreign Registration Servers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No public key found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to verify authentication. Please contact the administrator of your login server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key repository on your Registration Server is not enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred when accessing the Registration Server key repository.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Provider/Promotion Code: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to identify the program origin. Please download the latest software from your Distributor&apos;s website.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username contains reserved characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user account has been deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insufficient privileges on Host Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unknown error has occurred (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration Server not specified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Registration Server: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password must be at least %1 characters long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please verify the password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The verification password does not match the new password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the temporary password you received via email.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temporary password is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operation Timed Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your login has expired, please login again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN may not be used as a password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Possible reasons for failure: no internet connection, the server is not reachable or you have the wrong username/password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server response is empty. Check DAVO log file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: failed to decrypt request from the DAVO server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption Error: failed to encrypt request for the DAVO server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Network Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many incorrect PINs. Please wait %1 seconds before the next try.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another account&apos;s Spaces are open in this program. To log in as %1, first log out of that account (&quot;Log out of the account&quot; on the program&apos;s web page, or in its window under Settings, Account; the program then ends), then start the program again.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This program&apos;s data was copied from another computer or folder. Log in to make this copy a device of its own; the other one goes on as it was. Until then its Spaces send nothing; after the login each of them is joined again as this device, its folder set aside first, and the files that match the Space come back from there.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CMobileGuiStartUp</name>
    <message>
        <source>Checking registration data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Complete...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to initialize Keldarine. Please try again.
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Initializing application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to initialize Keldarine.
Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CNativeAlertDialogPrivate</name>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CNativeButtonDialog</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save As</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>YesToAll</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NoToAll</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t Show Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CNativeFileExport</name>
    <message>
        <source>Share URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send URL via Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inbox: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incoming File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incoming Files (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; ready for upload.
Choose the location and press the upload button to import.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File As</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the location and press the upload button to save &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save file &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CNotificationManager</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conflicts and Errors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitations and Members</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files and Versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locked Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This message was sent by Keldarine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From user: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From device: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are currently receiving notifications for:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>immediately</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>once a day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>because the sender configured to notify all administrators of that Space.
To stop receiving this type of message, please contact the sender to disable this option.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To disable or configure this type of message, edit the email notification settings in your Keldarine client.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Administrator Activity Report for Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Administrator Notification for Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Notification for Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Activity Report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Notification</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>COfflineAvailableSpaceTask</name>
    <message>
        <source>Handle offline available files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be restored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server no longer holds the content of this version.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CPathValidator</name>
    <message>
        <source>The folder is currently reserved for Keldarine.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder contains Keldarine internal data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder is currently reserved as the Keldarine Data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder contains the Keldarine Data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder is currently reserved as the new Keldarine Data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder contains the new Keldarine Data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder is currently reserved as the old Keldarine Data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder contains the old Keldarine Data path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path is not a directory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The volume does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to get volume information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The volume type is not supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network volume is not supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The volume is unknown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The volume is not writable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path is not writable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The volume is not case-preserving.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CProxySettings</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy: %2:%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This proxy requires username and password for &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy Authentication Required</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CProxyTest</name>
    <message>
        <source>Unknown Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty Proxy Configuration URI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read Pac File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to request proxy for &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine has been redirected to an unknown website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CQRCodeApi</name>
    <message>
        <source>Text cannot be encoded</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CReadConfirmationDialog</name>
    <message>
        <source>Confirm read</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CReadConfirmationListModel</name>
    <message>
        <source>Read Confirmations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read Confirmations successfully exported to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error exporting Read Confirmations to %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CReadConfirmationModelDataFetcher</name>
    <message>
        <source>Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CRightMap</name>
    <message>
        <source>Read (Anonymous)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read/Write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Superuser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Master-User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Role %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>R (A)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+I</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+D</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CScannerTask</name>
    <message>
        <source>Scanning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CScreenLockManager</name>
    <message>
        <source>An Error Occurred</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, please try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to export super PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to encrypt local installation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to remove encryption from local installation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No printer configured!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print Recovery URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Account Recovery Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need this recovery data in order to access your account if you forget your password. The QR code below contains your recovery URL which can be used to obtain a recovery code from the Registration Server. A recovery code can be used to set your password and login. Alternatively you can use the super PIN to login to your account and set a new password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Store this printout in a secure place. Do not save your super PIN or this QR code (recovery URL) on your computer or any device that uses %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CScreenManager</name>
    <message>
        <source>File &quot;%1&quot; locked by &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &quot;%1&quot; unlocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic File Download is currently restricted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic File Download is currently disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files will be automatically downloaded when connected to WiFi.
When not connected to WiFi, files must be manually downloaded by clicking or tapping on them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files must be manually downloaded by clicking or tapping on them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To change the current configuration go to the settings &apos;Synchronization&apos; menu.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSendLogFiles</name>
    <message>
        <source>Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operating System:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration Email:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space URLS:</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Support Request Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to prepare zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to upload: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zip error: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CServerListModel</name>
    <message>
        <source>Keldarine Cloud</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Personal Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WebDAV Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error creating Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A server with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create server:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to update server:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to update server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server access parameters will be deleted. Spaces on the server will not be affected.
Do you wish to remove this server?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error deleting server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Server Access File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import server access information from file &apos;%1&apos; failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export server access information to file &apos;%1&apos; failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User &apos;%1&apos; wishes to inform you that the storage for the Space &apos;%2&apos; (Space ID %3) on server &apos;%4&apos; needs to be increased.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User &apos;%1&apos; wishes to inform you that the storage for the repository (repository ID %2) on server &apos;%3&apos; needs to be increased.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Increase storage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Informed owner via email to increase storage.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request to increase the storage could not be sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server address is not valid.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CServerTest</name>
    <message>
        <source>The server answered, but is not compatible: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSetting</name>
    <message>
        <source>Set Keldarine applicaton data path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Cache, Temporary Transfer and Data Settings (requires restart)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default path for newly created Spaces by the user</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spaces path</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default host server to create Spaces on</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable / Disable creation of Backups</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Perform backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set the Backup path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically join Invitations</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto-Accept Invitations</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the mode to automatically join spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto-Accept Invitation Mode</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set the HTTP user agent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set the HTTP timeout in miliseconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan Spaces on startup</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan on startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default unix file permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default unix directory permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set the user interface language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a port to enable http api.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only relevant if http-api-port is set, http-api-port + 1 by default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL-Server only: certificate for the api (PEM format)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL-Server only: RSA private for the certificate (PEM format)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delay background tasks to speedup system startup time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delay after Autostart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum cache size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total working set size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable / Disable the Key Repository.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable key repository</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select event categories for which a notification will be displayed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notification center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Once a day&quot; notifications will be sent as a daily report between %1 and %2 (local time). If the application is not running at this time the daily report will be sent after starting the application on the next calendar day.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail notifications will also be sent to all administrators in the Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Admin e-mail notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select default mode to join a Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Space join mode</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether new Spaces should be accessible from the WebPortal by default</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Space Web Access</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Write Protection in File System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Soft-locked files will be marked as read-only in the file system</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSettingsContext</name>
    <message>
        <source>Pending uploads will be canceled.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Spaces folder could not be created:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key Repository</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabling the Key Repository on the Registration Server will delete all Space keys currently stored on the server!

A backup file containing all of your Space keys will be created and stored in the backups folder.

Are you sure you want to disable the Key Repository?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Key Repository is not available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Key Repository is disabled on the Registration Server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Space keys could not be read from the Key Repository.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move all virtual active Spaces?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSnapshotTask</name>
    <message>
        <source>Snapshot</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSpace</name>
    <message>
        <source>Space Path Not Found: what stands at the path is not the Space&apos;s folder. Put the Space&apos;s folder back there, or choose this folder as the Space&apos;s folder again to take it in as it is (what it lacks is then deleted for all members)</source>
        <comment>SPACEFOLDER</comment>
        <translation>Space Path Not Found: what stands at the path is not the Space&apos;s folder. Put the Space&apos;s folder back there, or choose this folder as the Space&apos;s folder again to take it in as it is (what it lacks is then deleted for all members)</translation>
    </message>
    <message>
        <source>Only an administrator of the Space can change its setting &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an unknown user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The setting &quot;%1&quot; of %2 was not stored: only an administrator of the Space can change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please restore the Space. Space permanently rolled back to %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure Connection Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to connect to Proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy Authentication Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error: Access to Content Denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error: Failed to Access Content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error: Content Not Found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s folder listings give no file sizes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Communications Protocol Failure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Joining Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovering Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading server snapshot from %1 for export</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading server snapshot preview from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring local files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting server snapshot from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring local files of server snapshot preview from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The trash and retention rules wait: this computer&apos;s clock differs from the server&apos;s</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The trash and retention rules wait for the server&apos;s clock</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space is Read Only</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leaving Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space Archived</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed from Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed from Space. Files not yet sent are kept in %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed from Space. Files not yet sent are kept in a backup folder beside %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space Deleted</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting Space on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archiving Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server snapshot from %1 exported!</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rollback in progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview of server snapshot from %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read Space key, wrong user?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect Login Parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upgrade Required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database is damaged: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keldarine Data Volume Full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual File System Not Mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space Path Not Found</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Free Disk Space</source>
        <comment>OTHER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while decrypting Space data</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting server snapshot failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronization Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error monitoring Space in file system</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error caused synchronization stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server of this Space cannot keep its setting &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSpaceListModel</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load server snapshot preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export server snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel server snapshot preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced Options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep files on server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download all files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy files from backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rejoin from scratch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deactivate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle Available Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanning and Monitoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Periodic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan Interval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Files in Trash After</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max Versions Stored on Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web Access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Provider Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Join Mode</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not available offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Platform Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
Please choose a different path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pending uploads will be canceled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This action will cleanup unreferenced data in Space %1 caused by incomplete uploads or file deletes older than 2 hours on the server.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account Password required for Space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete On Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really permanently roll Space %1 back to %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rollback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This action will permanently roll the Space %1 back to %2 on the server.
Changes made after this date will be immediately deleted on the server.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really permanently delete server snapshots up to %1 in Space %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This action will permanently delete all previous server snapshots up to %1 in Space %2</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Offline Availability?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error restoring Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error activating Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading snapshot preview</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error exporting snapshot</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error cancelling snapshot preview</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really restore Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really restore %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really restore %n Space?</numerusform>
            <numerusform>Really restore %n Spaces?</numerusform>
        </translation>
    </message>
    <message>
        <source>Really activate Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really activate %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really activate %n Space?</numerusform>
            <numerusform>Really activate %n Spaces?</numerusform>
        </translation>
    </message>
    <message>
        <source>Really load server snapshot preview of Space %1 from %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really export server snapshot of Space %1 from %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel snapshot preview and return to the current state of Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mount Space in Virtual File System</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Space Location</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rejoining &apos;%1&apos; from scratch will load all activities synchronized since the creation of the Space.
Joining times may vary depending on size and age of Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deactivating a Space stops syncing. Already synced files can still be opened. New local changes will not sync until the Space is activated.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really deactivate Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really deactivate %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really deactivate %n Space?</numerusform>
            <numerusform>Really deactivate %n Spaces?</numerusform>
        </translation>
    </message>
    <message>
        <source>Do you really want to connect Space %1 to folder %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Space %1 to local file system?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Space %1 to virtual file system?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename Space %1 to %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Space %1 to %2?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error moving Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error renaming Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error creating Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Really leave Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really leave %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really leave %n Space?</numerusform>
            <numerusform>Really leave %n Spaces?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Leave Space(s)</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Leave Space</numerusform>
            <numerusform>Leave Spaces</numerusform>
        </translation>
    </message>
    <message>
        <source>Leave Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Space %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Space(s)</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Delete %n Space</numerusform>
            <numerusform>Delete %n Spaces</numerusform>
        </translation>
    </message>
    <message>
        <source>Really delete Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really delete %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really delete %n Space?</numerusform>
            <numerusform>Really delete %n Spaces?</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete Space on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Spaces on Server</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you really like to empty the trash of Space %1?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Would you really like to empty the trash of %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Would you really like to empty the trash of %n Space?</numerusform>
            <numerusform>Would you really like to empty the trash of %n Spaces?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CSpaceManager</name>
    <message>
        <source>Unknown Space: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSpacePhaseTask</name>
    <message>
        <source>Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read Confirmations</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSpacePhaseUtils</name>
    <message>
        <source>Failed to rename Space folder.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please close all open files and folders.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSpaceUser</name>
    <message>
        <source>Invited via email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invited</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CStartUp</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not verify DISTRIBUTOR file signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create folder:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to move virtual filesystem database:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading Registration Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading registration information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting background tasks</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create new data path: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create lock-file in new data path: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create lock-file in old data path: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The destination of the new Keldarine Data location seems to be already in use by another installation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving Keldarine Data location</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CStringHelper</name>
    <message>
        <source>Bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%L1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%L1 byte(s)</source>
        <translation>
            <numerusform>%L1 byte</numerusform>
            <numerusform>%L1 bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CSynchronizerTask</name>
    <message>
        <source>Synchronizing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CSystemTray</name>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic File Download On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic File Download Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable Synchronization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Synchronization</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Upload: %n file(s) remaining</source>
        <translation>
            <numerusform>Upload: %n file remaining</numerusform>
            <numerusform>Upload: %n files remaining</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Download: %n file(s) remaining</source>
        <translation>
            <numerusform>Download: %n file remaining</numerusform>
            <numerusform>Download: %n files remaining</numerusform>
        </translation>
    </message>
    <message>
        <source>User Account Deactivated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Changes: %1 uncommited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitations: %1 unread</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activities: %1 new</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTaskManager</name>
    <message>
        <source>Checking for remote changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTransferManager</name>
    <message numerus="yes">
        <source>%n file(s) uploading.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n file uploading.</numerusform>
            <numerusform>%n files uploading.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) downloading.</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>%n file downloading.</numerusform>
            <numerusform>%n files downloading.</numerusform>
        </translation>
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronization Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space is Read Only</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic File Download Off</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTranslations</name>
    <message>
        <source>Chinese</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Czech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finnish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>French</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>German</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hungarian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Italian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Norwegian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Russian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slovak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slovenian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swedish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ukrainian</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTranslator</name>
    <message>
        <source>Services</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Others</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CUnsyncableEntries</name>
    <message>
        <source>It is a symbolic link: links are never synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name holds a line break or another control character, which is never synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name holds a backslash (\), which is never synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name is not UTF-8 text, which is never synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CUserListModel</name>
    <message>
        <source>Really remove user %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Really remove %n user(s)?</source>
        <translation>
            <numerusform>Really remove %n user?</numerusform>
            <numerusform>Really remove %n users?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Really remove &apos;%1&apos; from %n Space(s)?</source>
        <comment>SPACEFOLDER</comment>
        <translation>
            <numerusform>Really remove &apos;%1&apos; from %n Space?</numerusform>
            <numerusform>Really remove &apos;%1&apos; from %n Spaces?</numerusform>
        </translation>
    </message>
    <message>
        <source>Really remove the selected users from the Spaces?</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 from %2</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Permissions for user &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User %1 successfully re-invited to Space %2</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User %1 could not be re-invited to Space %2</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CVersionListModel</name>
    <message>
        <source>Make version: %1 current?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflict?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflict and make version: %1 current?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflict</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Offline Availability?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Would you really like to permanently delete %n version(s)?</source>
        <translation>
            <numerusform>Would you really like to permanently delete %n version?</numerusform>
            <numerusform>Would you really like to permanently delete %n versions?</numerusform>
        </translation>
    </message>
    <message>
        <source>Delete on Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you really like to permanently delete version: %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account Password required for version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Password:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CVersionModelDataFetcher</name>
    <message>
        <source>%1 - %2 - %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWebDAVCompatibilityTest</name>
    <message>
        <source>a missing folder was reported like an existing one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>creating an existing folder succeeded again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it tells neither a file&apos;s size nor sends a part of a file asked for</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it sends the requests to another address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>creating a folder failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>asking for a folder&apos;s properties failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a new file was not answered as created (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>uploading a file failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>moving a file onto an existing one was not refused (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>moving a file failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a file read back differs from the one uploaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reading a file failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>deleting a file failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder listing gives no file sizes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder listing loses names that hold a blank, &quot;%&quot; or &quot;#&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>listing a folder failed (HTTP %1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWebSocketServer</name>
    <message>
        <source>Invalid/missing session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clients send nothing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWorkingCacheManager</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CheckAccountReActivationPage</name>
    <message>
        <source>Account Activation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Activation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send the e-mail again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EnterPinPage</name>
    <message>
        <source>Enter PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EulaScreen</name>
    <message>
        <source>License Agreement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please read and accept the license agreement to use Keldarine.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please read and accept the license agreement to use %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decline</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileListScreen</name>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder is empty. Drop files here to add them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(current)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write a comment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Folder...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conflicted or Invalid Paths</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing Files or Versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files not yet uploaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files with Comments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locked files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The trash is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file matches the search or the filter.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ForgotPasswordPage</name>
    <message>
        <source>Set Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Temporary Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super PIN / Recovery Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temporary Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Password and Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set password in the browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InvitationsScreen</name>
    <message>
        <source>Invitations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No invitations are waiting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decline...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KLActions</name>
    <message>
        <source>Keldarine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retrieving Status...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle Synchronization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commit Local Changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Create Space...</source>
        <comment>SPACEFOLDER</comment>
        <translation>&amp;Create Space...</translation>
    </message>
    <message>
        <source>Show &amp;Invitations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show &amp;Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Address Book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show &amp;Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite &amp;Member</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KLMobileMain</name>
    <message>
        <source>Keldarine</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginScreen</name>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login in the browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginScreenWeb</name>
    <message>
        <source>Registration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login in the window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register in the window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set password in the window</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MembersScreen</name>
    <message>
        <source>Members of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Rights...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite new members</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name or e-mail address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message (optional)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NavigationBar</name>
    <message>
        <source>Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invitations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProfilePage</name>
    <message>
        <source>Your Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telephone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProviderCodeScreen</name>
    <message>
        <source>Provider Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Provider code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue to Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue to Registration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What is a provider code?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProxyPane</name>
    <message>
        <source>Testing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection works.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PAC file could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The proxy did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server could not be reached (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use the system&apos;s proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This proxy:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This PAC file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address of the PAC file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save and Test</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Not sent: you lacked the right to change files. It is sent once you have it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not unpublished: you lacked the right to unpublish. The public link works until it is unpublished once you have the right again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not sent: you lacked the right to publish. The others see it once you have it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to lookup Master-User: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User: %1 has invited you to Space: %2</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User: %1 has created a new Space: %2

This is an automatically generated invitation.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An internal error occured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to Check for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No updates available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is an update to version %1 available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space already exists.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ability to create new Spaces has been disabled by your provider.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Space is not allowed to be accessed via web. Please contact the owner or administrator of this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ability to join or restore this Space has been disabled by your provider.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are not permitted to create a Space on this Host Server, contact your administrator to enable Space creation</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create Space on server: %1.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Keldarine version does not support the Space you wish to join. Please update to the latest version.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files not yet sent when you were removed from this Space are kept in %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move them into the Space folder to send them.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create Space creator user.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to enable automatic trash cleanup.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal Error: No Depot.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create local user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create local user and device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to import Space &quot;%2&quot;: %1</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to enter Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activities</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chosen server cannot keep the setting &quot;%1&quot;; the Space was not created.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data retention is turned off in the settings; the Space was not created.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadConfirmationsScreen</name>
    <message>
        <source>Read confirmations in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No read confirmations yet.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecoveryPage</name>
    <message>
        <source>Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovery code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Submit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RegistrationPage</name>
    <message>
        <source>Registration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I accept the terms of use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send me the newsletter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register in the browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt; Login</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SPACEFOLDER</name>
    <message>
        <source>Joined Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kicked</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenHeader</name>
    <message>
        <source>&lt; Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan Spaces at start-up</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder for new Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only on Startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Immediately when in Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After 1 Minute in Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After 5 Minutes in Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After 10 Minutes in Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After 15 Minutes in Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After %1 Seconds in Background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Servers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(default)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add WebDAV Server...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use for New Spaces</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Server...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add WebDAV Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Personal Server...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Personal Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host or https://host/path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No PIN is set: the window does not lock yet.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SnapshotsScreen</name>
    <message>
        <source>Snapshots of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server keeps no snapshots of this Space.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Look at this state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Roll back...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A snapshot keeps the Space as it is now.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Snapshot Now</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SpacesScreen</name>
    <message>
        <source>Spaces</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Space...</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Spaces yet. Create one to share a folder.</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n member(s)</source>
        <translation>
            <numerusform>%n member</numerusform>
            <numerusform>%n members</numerusform>
        </translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Members...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshots...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deactivate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of the new Space:</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server of the new Space:</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferDelegate</name>
    <message>
        <source>Transfers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Welcome</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Spaces are ready</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Space</source>
        <comment>SPACEFOLDER</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your user account has been deactivated on the Registration Server.

Please contact the administrator for further information.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CDirZipJob</name>
    <message>
        <source>Failed to create archive file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to clean up existing archive file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to zip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 / %2 files zipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Preparing %1 and %n other file(s)</source>
        <translation>
            <numerusform>Preparing %1 and %n other file</numerusform>
            <numerusform>Preparing %1 and %n other files</numerusform>
        </translation>
    </message>
    <message>
        <source>Internal Error creating zip file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zipping file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to add file %1 to archive</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CFilesApi</name>
    <message>
        <source>Files cannot be uploaded into the trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to open file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CZipApi</name>
    <message>
        <source>File not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No archive found for path %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archive isn&apos;t finished yet</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTransferOutTask</name>
    <message>
        <source>The server refuses files larger than its limit (HTTP 413): %1 is not uploaded.</source>
        <translation>The server refuses files larger than its limit (HTTP 413): %1 is not uploaded.</translation>
    </message>
    <message numerus="yes">
        <source>The server refuses files larger than its limit (HTTP 413): %1 and %n other file(s) are not uploaded.</source>
        <translation>
            <numerusform>The server refuses files larger than its limit (HTTP 413): %1 and %n other file are not uploaded.</numerusform>
            <numerusform>The server refuses files larger than its limit (HTTP 413): %1 and %n other files are not uploaded.</numerusform>
        </translation>
    </message>
    <message>
        <source>Raise the server&apos;s limit (Apache: LimitRequestBody 0).</source>
        <translation>Raise the server&apos;s limit (Apache: LimitRequestBody 0).</translation>
    </message>
    <message>
        <source>the Space&apos;s snapshot</source>
        <translation>the Space&apos;s snapshot</translation>
    </message>
</context>
<context>
    <name>CSynchronizer</name>
    <message>
        <source>A change of %1 that was not sent for want of rights cannot be sent any more: its content is gone from the server, and the file here holds it no longer.</source>
        <translation>A change of %1 that was not sent for want of rights cannot be sent any more: its content is gone from the server, and the file here holds it no longer.</translation>
    </message>
    <message>
        <source>Check that the file holds what it should.</source>
        <translation>Check that the file holds what it should.</translation>
    </message>
    <message>
        <source>%1 was deleted by another member while this Space was restored; it changed here since, so it is kept and sent as your change.</source>
        <translation>%1 was deleted by another member while this Space was restored; it changed here since, so it is kept and sent as your change.</translation>
    </message>
    <message>
        <source>Delete it if it is no longer needed.</source>
        <translation>Delete it if it is no longer needed.</translation>
    </message>
</context>
</TS>
