// Runs the Khronos glTF validator over every .glb and .gltf below the given folders.
//
// Usage: node validate_gltf.js VALIDATOR_DIR FOLDER...
// VALIDATOR_DIR holds the npm package gltf-validator (tools/setup.sh unpacks it). Prints each
// file's errors and warnings, one per line, and exits with 1 when any file has one or when no
// model was found; infos and hints are counted but pass.
'use strict';
const fs = require('fs');
const path = require('path');

if (process.argv.length < 4) {
    console.error('usage: node validate_gltf.js VALIDATOR_DIR FOLDER...');
    process.exit(2);
}
const validator = require(path.resolve(process.argv[2]));

function models(folder, out) {
    for (const entry of fs.readdirSync(folder, {withFileTypes: true}).sort(
             (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
        const full = path.join(folder, entry.name);
        if (entry.isDirectory()) models(full, out);
        else if (/\.(glb|gltf)$/.test(entry.name)) out.push(full);
    }
    return out;
}

async function main() {
    const files = [];
    for (const folder of process.argv.slice(3)) models(folder, files);
    let failed = 0;
    let infos = 0;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: file,
            maxIssues: 0,
            externalResourceFunction: (uri) => new Promise((resolve, reject) => {
                fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)),
                            (error, data) => (error ? reject(error.toString())
                                                    : resolve(new Uint8Array(data))));
            }),
        });
        const issues = report.issues;
        infos += issues.numInfos + issues.numHints;
        if (issues.numErrors + issues.numWarnings === 0) continue;
        failed += 1;
        for (const message of issues.messages) {
            if (message.severity > 1) continue;  // 0 error, 1 warning, 2 info, 3 hint
            console.log(`${file}: ${message.code} at ${message.pointer || message.offset}: ` +
                        message.message);
        }
    }
    console.log(`${files.length} models checked, ${failed} with errors or warnings, ` +
                `${infos} infos and hints`);
    process.exit(failed || files.length === 0 ? 1 : 0);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
